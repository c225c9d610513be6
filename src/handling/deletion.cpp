#include "handling/deletion.h"

#include "handling/archives.h"
#include "handling/connData.h"
#include "handling/crossSite.h"
#include "handling/dispatch.h"
#include "httpserver/httpConn.h"
#include "httpserver/textFunctions.h"
#include "options/log.h"
#include "options/settings.h"
#include "platform/asciiText.h"
#include "scripting/eventHooks.h"
#include "util/files.h"
#include "util/stringLists.h"
#include "vfs/comments.h"
#include "vfs/file.h"
#include "vfs/permissions.h"
#include "vfs/urls.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace kiv {

namespace {

bool onDisk(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool deleteRequested(const TconnData& data) {
    if (data.conn->request.method != ThttpMethod::POST || fromAnotherSite(data.conn->request)) return false;
    const std::string* action = data.postVars.find("action");
    return action && *action == "delete";
}

std::string joined(const TstringList& values) {
    std::string out;
    for (const std::string& v : values)
        out += "\r\n" + v;
    return out;
}

// "." names the folder it is in: a selection must name an item below the folder, never the
// folder itself (see isTheFolder for the other ways to name it).
bool namesItsFolder(std::string_view path) {
    size_t start = 0;
    while (true) {
        size_t end = path.find('/', start);
        if (path.substr(start, end - start) == ".") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

// "/" (and "//" and the like) resolve to the folder itself, on disk as in the tree.
bool isTheFolder(const Tfile& node, const Tfile& folder) {
    return &node == &folder ||
           (!folder.resource.empty() && normalPath(node.resource) == normalPath(folder.resource));
}

struct Tdeletion {
    TstringList deleted, failed, deletedPaths;
};

// The disk path a selection line names below `folder`, or "" when there is nothing to delete
// or the visitor may not delete it. The right is checked on the item itself as well as on the
// folder, since a listing may show items of subfolders that grant less.
std::string deletablePath(Tfile& folder, const std::string& path, const Tcredentials& who) {
    if (path.empty() || namesItsFolder(path)) return {};
    TnodeHandle node = nodeFromURL(path, &folder);
    if (!node || node->isLink() || isTheFolder(*node, folder) || !accountAllowed(actDelete, who, node.get()))
        return {};
    return onDisk(node->resource) ? node->resource : std::string();
}

void deleteItem(TconnData& data, const std::string& value, const std::string& path, Tdeletion& out) {
    runEventScript("file deleting", &data, {{"%item-deleting%", path}});
    moveToRecycleBin({path, path + ".md5", commentFileOf(path)}, true);
    if (onDisk(path)) {
        out.failed.push_back(value);
        return;
    }
    out.deleted.push_back(value);
    out.deletedPaths.push_back(path);
    runEventScript("file deleted", &data, {{"%item-deleted%", path}});
}

void logDeletion(TconnData& data, const Tdeletion& d) {
    if (!settings().logDeletions) return;
    std::string target = data.conn->request.url;
    std::string url = urlDecode(chop("?", target), true);
    if (!d.deleted.empty()) addLog("Deleted files in " + url + joined(d.deleted), &data);
    if (!d.failed.empty()) addLog("Failed deletion in " + url + joined(d.failed), &data);
}

} // namespace

void deleteAction(TconnData& data, Tfile& f) {
    if (!deleteRequested(data)) return;
    Tcredentials who{data.conn->request.user, data.conn->request.pwd};
    if (!accountAllowed(actDelete, who, &f)) return;
    Tdeletion d;
    for (const TnameValue& line : data.postVars) {
        if (!sameIgnoringCase(line.name, "selection")) continue;
        std::string value = selectionPath(line.value);
        std::string path = deletablePath(f, value, who);
        if (!path.empty()) deleteItem(data, value, path, d);
    }
    if (!d.deletedPaths.empty()) removeComments(d.deletedPaths);
    logDeletion(data, d);
}

void installDeletionHook() {
    dispatchHooks().deleteAction = deleteAction;
}

} // namespace kiv
