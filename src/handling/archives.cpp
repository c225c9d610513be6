#include "handling/archives.h"

#include "handling/archiveStream.h"
#include "handling/connData.h"
#include "handling/dispatch.h"
#include "handling/fileListing.h"
#include "handling/fileServing.h"
#include "handling/pages.h"
#include "handling/policing.h"
#include "httpserver/httpConn.h"
#include "httpserver/textFunctions.h"
#include "platform/asciiText.h"
#include "scripting/eventHooks.h"
#include "scripting/events.h"
#include "util/dates.h"
#include "util/masks.h"
#include "vfs/comments.h"
#include "vfs/file.h"
#include "vfs/permissions.h"
#include "vfs/urls.h"

#include <climits>
#include <filesystem>
#include <memory>
#include <system_error>

namespace kiv {

namespace {

// Whatever the request's paging says, an archive holds the whole listing.
constexpr int wholeListing = INT_MAX;

double nowForRecord() {
    return hasPolicing() ? policing().now() : nowLocal();
}

void refuse(TconnData& data, Tfile& f) {
    TreplyMode mode = pageReplyMode("deny");
    if (mode != rmHeadAndBody) data.conn->reply.mode = mode;
    getPage("deny", data, nullptr, &f);
}

bool isDiskFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

bool flagSet(const std::string* value) {
    return value && !value->empty() && *value != "0" && *value != "false";
}

std::string fileNamePart(std::string_view path) {
    return std::string(path.substr(path.rfind('/') + 1));
}

// Tree nodes are counted on the node when the download completes; temporary ones are gone by
// then and are counted by their path.
Tfile* countedNode(Tfile& entry) {
    return entry.isTemp() ? nullptr : &entry;
}

// A selection's path as a member name: relative, without empty folder names ("/a.txt" and
// "sub//b.txt" name the same files as "a.txt" and "sub/b.txt").
std::string memberPath(std::string_view path) {
    std::string member;
    for (char c : path)
        if (c != '/' || (!member.empty() && member.back() != '/')) member += c;
    return member;
}

// Collects what goes into one archive for one connection.
struct Tcollector {
    TconnData& data;
    TtarStream& tar;
    Tcredentials who;
    bool nofolders;

    // The name of an entry below `folder` as the archive shows it: beginning with the folder's
    // own name. Entries that lie on disk below the folder keep their disk path from there on
    // (temporary nodes know no tree path of their own); the others take their path in the tree.
    std::string nameIn(const Tfile& folder, const Tfile& entry) const {
        if (nofolders) return entry.name;
        if (folder.isRealFolder() && !folder.resource.empty()) {
            std::string inside = folder.resource + "/";
            if (entry.resource.starts_with(inside))
                return folder.name + entry.resource.substr(folder.resource.size());
        }
        return entry.pathTill(folder.parent(), '/');
    }

    void addFolder(Tfile& folder, bool withUrlFilters) {
        TfileListing listing;
        listing.ignoreUrlFilters = !withUrlFilters;
        listing.fromFolder(&folder, &data, isRecursiveListing(&data), wholeListing, 0);
        for (Tfile* entry : listing.entries) {
            if (listing.stopped() || data.conn->state == csClosed) return;
            if (entry->isFolder() || entry->isLink() || !accessFor(*entry, who)) continue;
            // A name on disk may hold backslashes, which the archive writes as "/": one with a
            // ".." between them would climb out of the folder it is extracted into.
            std::string name = nameIn(folder, *entry);
            if (!isDangerousPath(name)) tar.addFile(entry->resource, name, countedNode(*entry));
        }
    }

    void addSelected(Tfile& base, const std::string& path) {
        TnodeHandle node = nodeFromURL(path, &base);
        if (!node || !accessFor(*node, who)) return;
        if (node->isFolder())
            addFolder(*node, false);
        else if (node->isFile() && isDiskFile(node->resource))
            tar.addFile(node->resource, nofolders ? fileNamePart(path) : memberPath(path),
                        countedNode(*node));
    }

    // Adds the posted selection; false when the request posted none.
    bool addSelection(Tfile& base) {
        bool any = false;
        for (const TnameValue& line : data.postVars) {
            if (!sameIgnoringCase(line.name, "selection")) continue;
            any = true;
            std::string path = selectionPath(line.value);
            if (!path.empty()) addSelected(base, path);
        }
        return any;
    }
};

// The folder's own name is cleaned as well as the script's: a name on disk may hold quotes or
// line breaks that would end the header line early.
std::string nameFromScript(TconnData& data, const std::string& proposed, bool selection) {
    TeventSymbols symbols{{"%archive-name%", proposed}, {"%mode%", selection ? "selection" : "folder"}};
    std::string name = cleanDownloadName(runEventScript("archive name", &data, symbols));
    return name.empty() ? cleanDownloadName(proposed) : name;
}

} // namespace

std::string archiveName(const Tfile& f, bool selection, bool search) {
    std::string base = f.isRoot() || f.name == "/" ? "home" : f.name;
    const char* kind = selection ? "selection" : search ? "search" : "folder";
    return base + "." + kind + ".tar";
}

std::string selectionPath(std::string_view value) {
    std::string path = urlDecode(value.substr(0, value.find('#')), true);
    return isDangerousPath(path) ? std::string() : path;
}

void archiveRequest(TconnData& data, Tfile& f) {
    if (!f.hasRecursive(nfArchivable)) return refuse(data, f);
    data.requestKind = rkArchive;
    data.countAsDownload = true;
    if (hasPolicing() && policing().downloadLimitsRefuse(data)) return;
    ThttpConn& conn = *data.conn;
    const std::string* search = data.urlVars.find("search");
    bool searching = search && !search->empty();
    auto tar = std::make_unique<TtarStream>();
    Tcollector collect{
        data, *tar, {conn.request.user, conn.request.pwd}, flagSet(data.urlVars.find("nofolders"))};
    bool selection = collect.addSelection(f);
    if (!selection) collect.addFolder(f, true);
    if (conn.state == csClosed) return;
    if (tar->count() == 0) {
        data.disconnectReason = "There is no file you are allowed to download";
        return refuse(data, f);
    }
    std::string name = nameFromScript(data, archiveName(f, selection, searching), selection);
    data.startTime = nowForRecord();
    ThttpReply& reply = conn.reply;
    // A HEAD announces the archive a GET would get, and downloads nothing.
    reply.mode = conn.request.method == ThttpMethod::HEAD ? rmHeadOnly : rmHeadAndBody;
    // An archive has no date to tell its versions apart: a resume that names the version it has
    // gets the whole archive, as the files in it may have changed.
    if (!conn.request.headerView("If-Range").empty()) reply.firstByte = reply.lastByte = -1;
    reply.contentType = "application/x-tar";
    reply.bodyMode = bmStream;
    reply.bodyStream = std::move(tar);
    reply.addHeader("Content-Disposition: filename=\"" + name + "\";");
}

void installArchiveHook() {
    dispatchHooks().archive = archiveRequest;
}

} // namespace kiv
