#pragma once

// Comments of nodes and of the disk items below real folders.
//
// A tree node keeps its comment in the node. A disk item's comment is read, in this order,
// from its own comment file (the item's path plus ".comment", whole content, when the option
// load-single-comment-files is on), from "kiv.comments.txt" in its folder (lines of name "="
// comment, the comment escaped onto one line; a name holding "?" or "*" is a mask serving every
// item without a line of its own), and from the folder's "descript.ion" (when the option
// support-descript.ion is on; see descriptIon.h). Nothing is cached: every call reads the disk,
// unless a listing has marked the node's comment final (Tfile::commentFinal), and write errors
// are ignored (the comment is simply not stored).

#include "util/stringLists.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

class Tfile;

inline constexpr std::string_view commentsFileName = "kiv.comments.txt";

// Makes a text from disk safe to put into a page that is expanded afterwards; the macro layer
// passes its quoting function, so no caller can forget the protection.
using TtextProtector = std::string (*)(std::string_view text);

// The comment file of a disk item.
std::string commentFileOf(const std::string& path);
// The folder part of a path, up to and including its last "/" ("" when it has none).
std::string folderOfPath(std::string_view path);
// The "descript.ion" of a folder (ending in "/"): the existing file whose name matches ignoring
// case, else the folder plus "descript.ion".
std::string descriptIonOf(const std::string& folder);

// Files that describe other entries, and so are never listed from a real folder:
// "kiv.comments.txt" (exact case), comment files (when load-single-comment-files is on),
// "descript.ion" in any case (when support-descript.ion is on) and fingerprint files (when
// enable-fingerprints is on).
bool isDescribingFile(std::string_view name);

// Name and comment pairs, comments in escaped form (unescapeNewLines gives the text).
using TcommentPairs = std::vector<std::pair<std::string, std::string>>;

// The comments a listing of one folder needs, read once per page.
struct TlistingComments {
    TcommentPairs byName; // in file order; the first line of a name counts
    TcommentPairs byMask; // names holding "?" or "*", in file order
    // The escaped comment of `name`: its own line, else the first mask that matches it; "" when
    // neither gives one.
    std::string commentFor(std::string_view name) const;
};

// Adds the lines of a "kiv.comments.txt" text (name, "=", comment) to `into`.
void addCommentLines(std::string_view text, TlistingComments& into);

// "kiv.comments.txt" of the folder, then (when support-descript.ion is on) every entry of its
// "descript.ion". `folderPath` is a disk folder, with or without its trailing "/".
TlistingComments listingComments(const std::string& folderPath);
// The same when the folder has just been read whole: `descriptIon` is the path of its
// descript.ion as found there (exact name first, else any letter case), "" when it has none.
TlistingComments listingComments(const std::string& folderPath, const std::string& descriptIon);

// The first non-empty of: the node's own comment; its comment file (when enabled); unless
// `skipCommentsFile`, the line of its name in the folder's "kiv.comments.txt" and its
// "descript.ion" entry (when enabled). The plain text, passed through `protect`.
std::string getComment(const Tfile& node, bool skipCommentsFile, TtextProtector protect);

// A tree node keeps the text; a temporary node writes it to its comment file when it has one,
// else to "kiv.comments.txt" (when descript.ion support is off, or the folder has that file and
// no descript.ion) and to "descript.ion" (when support is on).
void setComment(Tfile& node, const std::string& text);

// Forgets the comments of deleted disk items: their lines leave the "kiv.comments.txt" and
// (when support is on) the "descript.ion" of their folders.
void removeComments(TstringList paths);

// The "kiv.comments.txt" text without the first line of `name` (letter case ignored) and its
// line break; `removed` tells whether there was one.
std::string removeCommentLine(std::string_view text, std::string_view name, bool& removed);

} // namespace kiv
