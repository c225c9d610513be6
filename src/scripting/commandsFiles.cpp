// Files and folders on disk. Failed operations give an empty result, never an error text: a
// template tests the result, and a page must not show the program's view of the disk.

#include "scripting/commandsFiles.h"

#include "handling/connData.h"
#include "httpserver/httpConn.h"
#include "platform/httpClient.h"
#include "scripting/eventHooks.h"
#include "scripting/parserLib.h"
#include "scripting/templates.h"
#include "scripting/variables.h"
#include "util/files.h"
#include "util/masks.h"
#include "util/stringLists.h"
#include "vfs/fingerprints.h"
#include "vfs/urls.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace kiv {
namespace {

// One value for the whole program, not one per connection: a `chdir` in one macro changes how
// relative paths resolve for later ones. The reference lets setCurrentDirectory write to it.
std::string& currentDirectoryValue() {
    static std::string dir; // "" stands for the program folder, which may move in tests
    return dir;
}

bool isAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// The disk path behind a node, or nothing for a node without one.
std::optional<std::string> diskPathOfNode(const Tfile& node) {
    // A folder flagged nfVirtual has no disk path even when its resource is filled in.
    if (node.isLink() || (node.isFolder() && node.has(nfVirtual)) || node.resource.empty())
        return std::nullopt;
    return node.resource;
}

// Where the last "/" (or "\") is, npos when none.
std::size_t lastSeparator(std::string_view path) {
    return path.find_last_of("/\\");
}

// The empty name is refused here because setCurrentDirectory takes it as a request to return to
// the program folder.
std::string cmdChdir(TmacroData&, TmacroCall& call) {
    return successResult(!call.main.empty() && setCurrentDirectory(call.main));
}

// ---- reading and writing

struct TloadRange {
    std::int64_t from = 0;
    // -1 means that no size was given; loadRange then looks at `to`.
    std::int64_t size = -1;
};

// Turns `from`, `size` and `to` into a start and a length. A negative or unreadable start becomes
// 0, and `to` counts only when `size` has not set a length.
TloadRange loadRange(const TmacroCall& call) {
    TloadRange r;
    if (auto from = call.parEx("from")) r.from = std::max<std::int64_t>(readInteger(*from).value_or(0), 0);
    if (auto size = call.parEx("size")) r.size = readInteger(*size).value_or(-1);
    if (r.size == -1)
        if (auto to = call.parEx("to")) {
            const std::int64_t last = readInteger(*to).value_or(-1);
            // `to` is inclusive: from 10 to 19 is 19 - 10 + 1 = 10 bytes. An end before the start
            // gives size 0, for which cmdLoad reads nothing.
            if (last >= 0) r.size = std::max<std::int64_t>(last - r.from + 1, 0);
        }
    return r;
}

// The variable loaded with an encoded table gets back both its text and its table.
void setTableVar(TmacroData& md, const std::string& name, const std::vector<std::string>& entries) {
    Tvariables& list = varsFor(md, name);
    Tvariable* v = list.writable(storedVarName(name));
    if (!v) return;
    auto table = std::make_unique<TvarTable>();
    for (const std::string& entry : entries) {
        // Splits at the first "=", so a value may contain more of them. An entry without one
        // becomes a key with an empty value.
        const std::size_t eq = entry.find('=');
        table->set(std::string_view(entry).substr(0, eq),
                   eq == std::string::npos ? std::string() : entry.substr(eq + 1));
    }
    v->value = joinList(entries, "\r\n");
    // With no text there is nothing to attach a table to: the variable is set to empty through the
    // list and the new table is dropped. `v` is not used after that call.
    if (v->value.empty()) {
        list.set(storedVarName(name), {});
        return;
    }
    v->table = std::move(table);
}

std::string cmdLoad(TmacroData& md, TmacroCall& call) {
    const TloadRange range = loadRange(call);
    // Leaves before any disk or network access.
    if (range.size == 0) return {};
    const std::string& name = call.main;
    std::string content;
    if (isWebAddress(name)) {
        content = httpGet(name, range.from, range.size);
    } else {
        const std::optional<std::string> path = vfsAwarePath(name);
        // The name belongs to a node that has no disk path, so there is nothing to read.
        if (!path) return {};
        content = loadFile(*path, range.from, range.size);
    }
    const std::string var = call.par(1, "var", true, "");
    // Content from a name with a separator is quoted so that it is shown and not run; content of a
    // bare name goes back as it is and may be evaluated as macros.
    if (var.empty()) return name.find_first_of("/\\") == std::string::npos ? content : quoteIfNeeded(content);
    // The encoded form is recognised only on the way into a variable. Without `var` the header and
    // escapes are returned as part of the text.
    if (content.starts_with(encodedTableHeader))
        setTableVar(md, var, decodeTableEntries(std::string_view(content).substr(encodedTableHeader.size())));
    else
        call.setVar(var, std::move(content));
    return {};
}

// What `save` and `append` write: the text, or the named variable (encoded when its table holds
// line breaks); nothing when the variable does not exist.
std::optional<std::string> textToSave(TmacroData& md, TmacroCall& call) {
    // With `var`, the second parameter is not looked at as text. A table without line breaks is
    // saved as the variable's ordinary text, which already has one pair a line.
    const std::optional<std::string> var = call.parEx("var");
    if (!var) return call.count() > 1 ? call.params[1] : std::string();
    Tvariables& list = varsFor(md, *var);
    const Tvariable* v = list.find(storedVarName(*var));
    if (!v) return std::nullopt;
    if (v->table && tableNeedsEncoding(*v->table)) return encodeTable(*v->table);
    return v->value;
}

std::string cmdSave(TmacroData& md, TmacroCall& call) {
    const std::optional<std::string> text = textToSave(md, call);
    const std::optional<std::string> path = vfsAwareNewPath(call.main);
    // Both the text and the path must be there before the file is touched, so saving a variable
    // that does not exist leaves an existing file as it was.
    if (!text || !path || path->empty()) return {};
    return successResult(saveFile(*path, *text, call.name == "append"));
}

// ---- changing the disk

std::string cmdDelete(TmacroData&, TmacroCall& call) {
    const std::optional<std::string> given = vfsAwarePath(call.main);
    // The empty name needs its own test: vfsAwarePath returns it unchanged, and inCurrentDirectory
    // would then turn it into the current folder, which would be deleted.
    if (call.main.empty() || !given) return {};
    const std::string path = inCurrentDirectory(*given);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link with a missing target can still be
    // deleted. A mask skips the test because it names no single file.
    if (!fs::exists(fs::symlink_status(path, ec)) && path.find_first_of("*?") == std::string::npos) return {};
    // The recycle bin is the default; deleting outright takes an explicit false value in `bin`.
    const bool bin = isTrue(call.parEx("bin").value_or("1"));
    if (!bin) return successResult(deleteTree(path));
    return successResult(moveToRecycleBin({path}, isTrue(call.parEx("forced").value_or(""))));
}

// Set while the "on macro rename" script runs; `nested` tells whether renames inside it raise
// the event again. Scripts that rename back and forth with `recursive` on would nest without
// end, so the nesting stops at a depth no sensible script reaches.
struct TrenameEventState {
    bool nested = false;
    // How many rename scripts are running inside one another; 0 when none is.
    int depth = 0;
};
constexpr int maxRenameEventDepth = 32;

TrenameEventState& renameEvent() {
    static TrenameEventState state;
    return state;
}

void raiseRenameEvent(TmacroData& md, const std::string& from, const std::string& to, bool recursive) {
    TrenameEventState& state = renameEvent();
    // At depth 0 the event is raised. Inside a script it is raised only if the rename that started
    // the script was recursive, and at depth 32 no further script starts.
    if ((state.depth > 0 && !state.nested) || state.depth >= maxRenameEventDepth) return;
    const TrenameEventState saved = state;
    // The new state governs renames made by the script about to run, so `recursive` of this rename
    // takes effect one level down.
    state = {recursive, saved.depth + 1};
    try {
        runEventScript("on macro rename", md.connData, {{"%old-name%", from}, {"%new-name%", to}});
    } catch (...) {
        // Without restoring here, a failing script would leave `depth` above 0, and with `nested`
        // false the event would not be raised again.
        state = saved;
        throw;
    }
    state = saved;
}

std::string cmdRename(TmacroData& md, TmacroCall& call) {
    const std::string from = inCurrentDirectory(call.main);
    const std::string target = call.par(1);
    // Tested on the names as given, since inCurrentDirectory turns an empty one into the current
    // folder.
    if (call.main.empty() || target.empty()) return {};
    const std::string to = inCurrentDirectory(target);
    std::error_code ec;
    // Checks the link itself, so a link whose target is gone can be renamed too.
    if (!fs::exists(fs::symlink_status(from, ec))) return {};
    fs::rename(from, to, ec);
    if (ec) return {};
    // The script runs after the rename has succeeded; an error it raises passes through but does
    // not undo the rename.
    raiseRenameEvent(md, from, to, isTrue(call.parEx("recursive").value_or("")));
    return successResult(true);
}

// Serves `move` and `copy`; the command's name tells shellFileOperation whether the source goes
// away.
std::string cmdMove(TmacroData&, TmacroCall& call) {
    const std::string to = call.par(1);
    if (call.main.empty() || to.empty()) return {};
    return successResult(
        shellFileOperation(inCurrentDirectory(call.main), inCurrentDirectory(to), call.name == "move"));
}

std::string cmdMkdir(TmacroData&, TmacroCall& call) {
    const std::optional<std::string> given = vfsAwareNewPath(call.main);
    if (call.main.empty() || !given) return {};
    const std::string path = inCurrentDirectory(*given);
    std::error_code ec;
    // Whatever already has this name, file or folder, makes the result empty, so success means
    // that the folder is new.
    if (fs::exists(path, ec)) return {};
    return successResult(forceDirectory(path));
}

// ---- looking at the disk

// The entries a folder path or a mask names: (folder, mask) with "*" for a whole folder.
std::pair<std::string, std::string> folderAndMask(const std::string& given) {
    const std::string path = inCurrentDirectory(given);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return {path, "*"};
    const std::size_t slash = lastSeparator(path);
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

TstringList matchingEntries(const std::string& given) {
    TstringList names;
    const auto [folder, mask] = folderAndMask(given);
    std::error_code ec;
    // The error-code forms keep a missing or unreadable folder from throwing: the list is then
    // empty, or holds what was read before the error.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (fileMaskMatch(mask, name)) names.push_back(name);
    }
    // Directory order is unspecified, so sorting makes the result repeatable. The comparison is by
    // bytes, which puts "B" before "a".
    std::sort(names.begin(), names.end());
    return names;
}

std::string cmdDir(TmacroData&, TmacroCall& call) {
    if (call.main.empty()) return {};
    return joinList(matchingEntries(call.main), call.parEx("separator", false).value_or("|"));
}

bool hasWildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

std::string cmdExists(TmacroData&, TmacroCall& call) {
    const std::string& path = call.main;
    if (path.empty()) return {};
    // An absolute path is tried as a URL first, so a node without anything on disk, such as a
    // virtual folder, exists as well.
    if (isAbsolute(path) && nodeFromURL(path)) return truthResult(true);
    std::error_code ec;
    const std::string disk = inCurrentDirectory(path);
    // Wildcards are looked for in the last part of the path, the part that matchingEntries uses as
    // a mask.
    if (hasWildcards(fs::path(disk).filename().string())) return truthResult(!matchingEntries(path).empty());
    return truthResult(fs::exists(fs::symlink_status(disk, ec)));
}

std::string cmdIsFile(TmacroData&, TmacroCall& call) {
    std::error_code ec;
    return truthResult(!call.main.empty() && fs::is_regular_file(inCurrentDirectory(call.main), ec));
}

std::string cmdFilesize(TmacroData&, TmacroCall& call) {
    // -1 stands for a size that could not be found. It is returned as 0, so a script cannot tell a
    // missing file from an empty one by this value.
    std::int64_t size = -1;
    if (isWebAddress(call.main)) {
        size = httpSize(call.main);
    } else if (const std::optional<std::string> path = vfsAwarePath(call.main); path && !call.main.empty()) {
        size = diskFileSize(inCurrentDirectory(*path));
    }
    return std::to_string(std::max<std::int64_t>(size, 0));
}

std::string cmdFiletime(TmacroData&, TmacroCall& call) {
    if (call.main.empty()) return "0";
    return formatNumber(fileModifiedLocal(inCurrentDirectory(call.main)));
}

// The position after the folder part: after the last "/" or "\", or after a drive colon.
std::size_t nameStart(std::string_view path) {
    // "dir/a.txt" gives 4, "C:a.txt" gives 2 and "a.txt" gives 0.
    const std::size_t slash = lastSeparator(path);
    if (slash != std::string_view::npos) return slash + 1;
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

std::string cmdFilename(TmacroData&, TmacroCall& call) {
    const std::size_t at = nameStart(call.main);
    // Both commands cut at the same place, so `filepath` keeps its final separator and the two
    // results joined give the whole path back.
    return call.name == "filename" ? call.main.substr(at) : call.main.substr(0, at);
}

std::string cmdDiskFree(TmacroData&, TmacroCall& call) {
    const std::optional<std::string> path = vfsAwarePath(call.main);
    if (!path) return "0";
    // A negative answer is shown as 0.
    return std::to_string(std::max<std::int64_t>(freeDiskSpace(inCurrentDirectory(*path)), 0));
}

std::string cmdMd5File(TmacroData&, TmacroCall& call) {
    // An empty name would otherwise resolve to the current folder.
    if (call.main.empty()) return {};
    return md5OfFile(inCurrentDirectory(call.main));
}

std::string cmdVfsToDisk(TmacroData&, TmacroCall& call) {
    TnodeHandle node = nodeFromURL(call.main);
    if (!node) return {};
    return diskPathOfNode(*node).value_or("");
}

std::string cmdLoadTpl(TmacroData& md, TmacroCall& call) {
    // Called before the name is looked at, so the command raises an error without a connection
    // even when the name is empty. With a connection, an empty name leaves the loaded template as
    // it is.
    TconnData& data = needConnection(md);
    if (!call.main.empty()) data.loadedTpl = cachedTemplates().templateForFile(inCurrentDirectory(call.main));
    return {};
}

// `save` and `append`, `move` and `copy`, `filename` and `filepath` share a handler that reads
// call.name, so these spellings must match the ones tested there.
const TmacroCommand fileCommandList[] = {
    {"load", 1, cmdLoad},
    {"save", 2, cmdSave},
    {"append", 2, cmdSave},
    {"delete", 1, cmdDelete},
    {"rename", 2, cmdRename},
    {"move", 2, cmdMove},
    {"copy", 2, cmdMove},
    {"mkdir", 1, cmdMkdir},
    {"chdir", 1, cmdChdir},
    {"dir", 1, cmdDir},
    {"exists", 1, cmdExists},
    {"is file", 1, cmdIsFile},
    {"filesize", 1, cmdFilesize},
    {"filetime", 1, cmdFiletime},
    {"filename", 1, cmdFilename},
    {"filepath", 1, cmdFilename},
    {"disk free", 1, cmdDiskFree},
    {"md5 file", 1, cmdMd5File},
    {"vfs to disk", 1, cmdVfsToDisk},
    {"load tpl", 1, cmdLoadTpl},
};

} // namespace

const TmacroCommandTable fileCommands = fileCommandList;

std::string currentDirectory() {
    const std::string& dir = currentDirectoryValue();
    // The program folder is asked for on each call and not stored, so the default follows it when
    // it changes.
    return dir.empty() ? programFolder() : dir;
}

bool setCurrentDirectory(const std::string& path) {
    if (path.empty()) {
        currentDirectoryValue().clear();
        return true;
    }
    // A relative path starts from the present current directory: "a" and then "b" lead to a/b
    // below the first one.
    const std::string dir = normalPath(inCurrentDirectory(path));
    std::error_code ec;
    // On failure the former directory stays in force.
    if (!fs::is_directory(dir, ec)) return false;
    currentDirectoryValue() = dir;
    return true;
}

std::string inCurrentDirectory(const std::string& path) {
    if (isAbsolute(path)) return path;
    const std::string dir = currentDirectory();
    if (path.empty()) return dir;
    // The root is a case of its own, so that "x" becomes "/x" and not "//x".
    return dir == "/" ? "/" + path : dir + "/" + path;
}

// A relative path comes back unchanged, for the caller to resolve. An absolute one is looked up as
// a URL: without a node it is taken as a disk path, with one it becomes the node's disk path, or
// nothing if the node has none.
std::optional<std::string> vfsAwarePath(const std::string& path) {
    if (!isAbsolute(path)) return path;
    TnodeHandle node = nodeFromURL(path);
    if (!node) return path;
    return diskPathOfNode(*node);
}

// The target may not exist yet, so its folder is looked up instead. If the node "/docs/" stands
// for /srv/d, then "/docs/new.txt" becomes "/srv/d/new.txt".
std::optional<std::string> vfsAwareNewPath(const std::string& path) {
    if (!isAbsolute(path)) return path;
    const std::size_t slash = lastSeparator(path);
    const std::string name = path.substr(slash + 1);
    TnodeHandle folder = nodeFromURL(path.substr(0, slash + 1));
    if (!folder) return path;
    // A parent that is a node but cannot hold files on disk gives nothing; the path is not retried
    // as a plain disk path.
    if (!folder->isFolder()) return std::nullopt;
    const std::optional<std::string> disk = diskPathOfNode(*folder);
    if (!disk) return std::nullopt;
    return *disk + "/" + name;
}

// The plain form keeps one pair a line, so a line break inside a key or value would split the pair
// on loading.
bool tableNeedsEncoding(const TvarTable& table) {
    return std::any_of(table.pairs().begin(), table.pairs().end(), [](const TvarTable::Tpair& p) {
        return p.key.find_first_of("\r\n") != std::string::npos ||
               p.value.find_first_of("\r\n") != std::string::npos;
    });
}

std::string encodeTable(const TvarTable& table) {
    std::string out(encodedTableHeader);
    for (const TvarTable::Tpair& p : table.pairs()) {
        const std::string entry = p.key + "=" + p.value;
        for (std::size_t i = 0; i < entry.size(); ++i) {
            const char c = entry[i];
            // Doubling the backslash keeps a literal "\n" typed in a value apart from an encoded
            // line break.
            if (c == '\\') {
                out += "\\\\";
            } else if (c == '\r' || c == '\n') {
                out += "\\n";
                // A CR LF pair is written as a single escape. A lone CR or LF gets the same
                // escape, so after decoding each of them is CR LF.
                if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') ++i;
            } else {
                out += c;
            }
        }
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> decodeTableEntries(std::string_view encoded) {
    std::vector<std::string> entries;
    for (std::string_view line : nonEmptyLines(encoded)) {
        std::string entry;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Known escapes are consumed as a pair, so "\\\\n" in the file yields a backslash and
            // an "n", not a break. An unknown escape or a backslash at the line's end is kept as
            // it stands.
            if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == 'n')) {
                entry += line[i + 1] == 'n' ? "\r\n" : "\\";
                ++i;
            } else {
                entry += line[i];
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Raises an error instead of giving an empty result, so a command using it stops when the macro
// runs outside a connection.
TconnData& needConnection(const TmacroData& md) {
    if (!md.connData) throw EmacroError(msgCannotBeUsedHere);
    return *md.connData;
}

Tcredentials requestCredentials(const TmacroData& md) {
    // `conn` is tested apart from the record, since a connection record may exist without a live
    // connection; both cases give empty credentials.
    if (!md.connData || !md.connData->conn) return {};
    const ThttpRequest& r = md.connData->conn->request;
    return {r.user, r.pwd};
}

// The returned reference is for setting the source as well as calling it. It starts out empty, and
// calling an empty std::function throws, so test it first.
std::function<std::string()>& externalAddressSource() {
    static std::function<std::string()> source;
    return source;
}

} // namespace kiv
