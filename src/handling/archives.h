#pragma once
// A folder, a search result or a selection of items downloaded as one tar archive built on the
// fly (archiveStream.h). The file list, sizes and times are collected completely before the
// reply header goes out; from then on the connection owns the archive as its body stream.
//
// Main thread only. Collecting a folder goes through the folder listing, which may let pending
// messages run; it stops early when the connection closes meanwhile.
#include <string>
#include <string_view>

namespace kiv {

class Tfile;
struct TconnData;

// Answers an archive request for the folder `f` ("~folder.tar", or "mode=archive"): the "deny"
// page when `f` is not archivable or nothing in it may be downloaded, the download limits'
// answer when they refuse, otherwise the archive with its name in a Content-Disposition line.
// The posted "selection" lines, when present, pick what goes in instead of the whole folder.
void archiveRequest(TconnData& data, Tfile& f);

// The archive's default name: "home" for the root, else the folder's name, then ".selection",
// ".search" or ".folder", then ".tar".
std::string archiveName(const Tfile& f, bool selection, bool search);

// The path of a selection line's value relative to the folder it was posted to: the value up to
// the first "#", URL-decoded. "" when the result is a dangerous path (a component of dots only),
// which must then be skipped.
std::string selectionPath(std::string_view value);

// Installs archiveRequest into dispatchHooks(). Called once at start-up.
void installArchiveHook();

} // namespace kiv
