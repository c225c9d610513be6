#pragma once
// The commands that reach outside the text: files and folders, the VFS, accounts, the request
// and the connections, and the program itself. Their tables, and the path rules they share.
//
// Paths. A relative disk path is relative to the macros' current directory, which is the
// program folder until `chdir` changes it; only `load`, `save` and `append` read and write
// relative names in the program folder, as loadFile and saveFile do. The process's own working
// directory is never changed, so nothing else in the program sees a different one.
//
// Where a command takes VFS paths too, a path starting with "/" is first looked up in the VFS
// and stands for the disk path of the node it reaches. Disk paths start with "/" as well on this
// platform, so a path that reaches no node is taken as a disk path; one that reaches a node with
// no disk behind it (a virtual folder, a link) stands for nothing.

#include "scripting/scriptLib.h"
#include "vfs/permissions.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TconnData;
class TvarTable;

extern const TmacroCommandTable fileCommands;    // files and folders on disk
extern const TmacroCommandTable vfsCommands;     // nodes of the VFS, breadcrumbs, `get`
extern const TmacroCommandTable accountCommands; // accounts and groups
extern const TmacroCommandTable requestCommands; // the request, the reply and the connections
extern const TmacroCommandTable programCommands; // options, log, clipboard, programs, dialogs

// The macros' current directory, absolute and without a trailing "/" (except for "/" itself).
std::string currentDirectory();
// Makes an existing folder the current directory; false (and nothing changes) otherwise. An
// empty text goes back to the program folder.
bool setCurrentDirectory(const std::string& path);
// `path` when absolute, else below the current directory.
std::string inCurrentDirectory(const std::string& path);

// The disk path a VFS-aware path stands for (see above), or nullopt when it stands for nothing.
// A relative path is returned as given.
std::optional<std::string> vfsAwarePath(const std::string& path);
// The same for a path about to be created: only its folder part is looked up in the VFS, and the
// last component is appended to the disk folder found.
std::optional<std::string> vfsAwareNewPath(const std::string& path);

// A table whose entries hold line breaks is saved as encodedTableHeader followed by one line per
// entry ("key=value"), every backslash doubled and every line break written as backslash + "n".
inline constexpr std::string_view encodedTableHeader = "this is an encoded table\r\n";
std::string encodeTable(const TvarTable& table);
bool tableNeedsEncoding(const TvarTable& table);
// The entries of an encoded table (the text after the header line): backslash + "n" after an
// even number of backslashes becomes CR LF, then each doubled backslash becomes one.
std::vector<std::string> decodeTableEntries(std::string_view encoded);

// The connection of the expansion; throws EmacroError("cannot be used here") without one.
TconnData& needConnection(const TmacroData& md);
// The user name and password the request sent; empty without connection.
Tcredentials requestCredentials(const TmacroData& md);

// Where `get|external address` finds this computer's address on the Internet, looking it up
// first when it is not known yet. The address services live above the macro engine and install
// it; until then the answer is "".
std::function<std::string()>& externalAddressSource();

// A value as the cookie command sends it: URL-encoded with its blanks, and ";" and "," too, so
// that it cannot end early and add attributes of its own.
std::string cookieValue(const std::string& value);

} // namespace kiv
