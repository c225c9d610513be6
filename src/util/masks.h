#pragma once
// File-name masks and the name and path checks that guard file operations.
//
// A wildcard mask uses "?" for exactly one character and "*" for any run, the empty run
// included; there is no escape. Letters compare after folding ASCII a-z to A-Z and nothing
// else, so an accented letter equals only itself. Every function here is pure, works on the
// strings in place and allocates nothing: they run for every entry of every listing.

#include <cstddef>
#include <string_view>

namespace kiv {

// Number of characters of `text` that `mask` covers, 0 for no match. With `wholeText` the mask
// must cover all of the text, otherwise a beginning of it is enough (and under a "*" the
// shortest run that lets the rest match is taken: "a*b" covers 3 characters of "axbyb").
// `excluded` lists characters no wildcard may match; the log search passes CR and LF so that a
// match never spans two lines. An empty text or an empty mask never matches.
std::size_t wildcardMatch(std::string_view mask, std::string_view text, bool wholeText,
                          std::string_view excluded = {});

// A list of patterns separated by ";", each matched against the whole name, used exactly as
// written (a blank after ";" is a blank the name must contain; an empty pattern matches
// nothing). Each leading backslash inverts the result once. The empty mask accepts every name.
bool fileMaskMatch(std::string_view mask, std::string_view name);

// True when some component, between "/" or "\" separators and the ends of the text, consists
// of two or more dots and nothing else. Any client-supplied name that becomes a disk path must
// pass this check first.
bool isDangerousPath(std::string_view path);

// Not empty, not dangerous, no control character (0-31) and none of \ / : * ? " < > |
bool validFileName(std::string_view name);

// Not empty, no control character, none of * ? " < > |, no ":" except a drive prefix ("c:..."),
// at most 255 characters (257 with a drive prefix).
bool validFilePath(std::string_view path);

// At most 40 characters, none of / \ : ? * " < > | ; & @ and none of the macro markers
// "{." "{:" ".}" ":}". The empty name passes only when `allowEmpty`.
bool validAccountName(std::string_view name, bool allowEmpty);

} // namespace kiv
