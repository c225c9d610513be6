#pragma once

// How the example server turns a request target into a file of its folder. Pure functions,
// callable with bytes alone.

#include <string>
#include <string_view>

namespace kiv {

struct TfolderTarget {
    enum Tkind {
        tkFile,     // `path` names a file below the folder
        tkNotFound, // the target cannot name a file (a folder such as "/", a name ending in "/")
        tkBad,      // malformed, or it tries to leave the folder: answered 400
    };
    Tkind kind;
    // Relative to the served folder, decoded, never starting with "/" and never holding a ".."
    // segment; empty unless `kind` is tkFile.
    std::string path;
};

// Reads a request target as sent ("/a%20b/c.txt?x=1", or the absolute form
// "http://host/a%20b/c.txt"). The query is dropped, the path is percent-decoded ('+' stays a
// plus), and it is refused when it does not start with "/", decodes to a NUL byte or holds a
// ".." segment, so no target reaches above the folder. Symbolic links inside the folder are
// followed by the system, as everywhere in the program: they are the owner's doing.
TfolderTarget folderTarget(std::string_view url);

// The Content-Type for a file name, from its extension (ASCII case ignored);
// "application/octet-stream" for the rest.
std::string_view contentTypeFor(std::string_view name);

} // namespace kiv
