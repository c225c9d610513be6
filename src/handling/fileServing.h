// How a file node goes out (the conditional 304, the download limits, the MIME type, opening in
// the browser or saving, the download name, Last-Modified), the common path of text bodies
// (content type guessing and gzip), and what a completed download counts.
//
// All of it fills the connection's reply record during evRequestReady (or reads it on
// evStreamEnded); the library then sends what was set. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class Tfile;
struct TconnData;
struct TfileFacts;

// The type of a file name: the first pair of `userTable` (mask, type, mask, type...) whose mask
// matches, else the built-in table, else `fallback`. Pure.
std::string mimeTypeIn(const std::vector<std::string>& userTable, std::string_view name,
                       std::string_view fallback);
// The same with the setting "user-mime-types".
std::string mimeType(std::string_view name, std::string_view fallback);

// Whether the browser is told to show the file rather than save it: the "open-in-browser" mask,
// else (with "in-browser-if-mime") any type but the generic one.
bool opensInBrowser(std::string_view name, std::string_view contentType);

// The debug menu's "No Content-disposition" (off at start, not saved): files the browser opens
// go out without the header.
bool& noContentDisposition();

// What file serving needs from the layers above it. Each is optional; without it the step does
// nothing.
struct TservingHooks {
    // Runs the event script `event` for the connection and gives its output ("" without one).
    std::function<std::string(std::string_view event, TconnData& data)> eventScript;
    // Refreshes the connection's per-download tray icon.
    std::function<void(TconnData& data)> refreshDownloadTray;
};
TservingHooks& servingHooks();

// Serves the file node `f` on the connection, whose reply mode is already rmHeadAndBody or
// rmHeadOnly: a 304 when "If-Modified-Since" repeats the file's Last-Modified byte for byte, the
// download limits (which may fill a refusal page), then the file with its type, disposition and
// date. The node is only read; the caller keeps it alive until the reply is sent (lastFile).
// `seen`: what a stat of the node's disk path told a moment ago, with nothing run since that
// could have changed the file (it spares opening a file kept open once more; see openFiles.h).
void serveFile(TconnData& data, Tfile& f, const TfileFacts* seen = nullptr);

// Replies with a text body: the type is guessed when none is set (HTML when the text starts
// with a tag), HEAD gets the header only, and the body may be compressed.
void replyText(TconnData& data, std::string text);

// The optional gzip step of text bodies: with "compressed-browsing" on and a client that
// accepts gzip, the body is compressed, except that old browsers known to mishandle small
// compressed pages get pages under 2000 compressed bytes as they are.
void compressReply(TconnData& data);
// Whether an agent (short form) is one of the old browsers of that rule. Pure.
bool isOldGzipBrowser(std::string_view agent);

// evStreamEnded of a file or archive reply sent whole with its body: counts the download (the
// total, the node's counter or the per-path one, every file of an archive), marks the tree's
// counters as changed, closes the connection of old wget versions and runs "download completed".
// A file counts on `lastFile` (by its path when temporary, by the reply's file name when there
// is none); an archive counts each item on its `data` node, which must then be a tree node, and
// by its `src` path when `data` is null, since temporary nodes are gone by the time it ends.
void downloadCompleted(TconnData& data);

// The agents whose resumption breaks on a kept-alive connection.
bool isBuggyWget(std::string_view agent);

} // namespace kiv
