#include "handling/folderPage.h"

#include "handling/connData.h"
#include "handling/fileListing.h"
#include "handling/policing.h"
#include "httpserver/httpConn.h"
#include "options/settings.h"
#include "platform/clock.h"
#include "platform/eventLoop.h"
#include "scripting/macrosLog.h"
#include "scripting/parserLib.h"
#include "scripting/preparedText.h"
#include "scripting/scriptLib.h"
#include "scripting/symbols.h"
#include "scripting/templates.h"
#include "scripting/tpl.h"
#include "platform/asciiText.h"
#include "util/formats.h"
#include "vfs/comments.h"
#include "vfs/fingerprints.h"
#include "vfs/permissions.h"
#include "vfs/urls.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv {

namespace {

// Pending messages run every this many items (see fileListing.cpp for why not every item).
constexpr std::size_t pumpEvery = 64;

// Keeps the management interface from removing the folder (or anything around it) while its
// page is built, however the building ends.
class TfolderLock {
public:
    explicit TfolderLock(Tfile& f) : folder(f), was(f.locked) { folder.locked = true; }
    ~TfolderLock() { folder.locked = was; }
    TfolderLock(const TfolderLock&) = delete;
    TfolderLock& operator=(const TfolderLock&) = delete;

private:
    Tfile& folder;
    bool was;
};

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Each occurrence of `marker`, in order, becomes the next of `value(1)`, `value(2)`, ...
template <class F> void numberOccurrences(std::string& text, std::string_view marker, F value) {
    std::string out;
    std::size_t from = 0;
    int n = 0;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, from)) {
        out.append(text, from, at - from);
        out += value(++n);
        from = at + marker.size();
    }
    if (n == 0) return;
    out.append(text, from);
    text = std::move(out);
}

std::string percentEncodeAll(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string seconds3(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

// Per-item symbols live in fixed slots of the context's table, rewritten for every item, so
// the item loop allocates no table entries.
enum TitemSlot { slFolder, slRelativeFolder, slProtected, slUrl, slFullUrl, slType, slCount };

// One folder page: the steps run in order by build().
class TfolderPage {
public:
    TfolderPage(Tfile& folder, TconnData* conn, Ttpl& tpl) : folder(folder), conn(conn), tpl(tpl) {}

    // The page, or "" when the connection closed meanwhile.
    std::string build();

private:
    Tfile& folder;
    TconnData* conn;
    Ttpl& tpl;
    Ttpl page;
    TmacroData md;
    Tcredentials who;
    std::string host;
    bool recursive = false;
    bool fullEncode = true;
    std::string baseURL;
    std::string credentials; // user:password for URLs, when pages carry them
    std::size_t itemUrlStart = 0;
    std::size_t relativeFolderStart = 0;
    std::string fileText, folderText, linkText, protectedText;
    std::string itemText; // reused for every item, so its buffer is allocated once
    // The row sections met so far, by their text (a macro may load a template, so a section's
    // place says nothing, and a template changed meanwhile gives other texts); what they note of
    // their macros lasts only while the kept answers do, which pending messages drop. Dropped
    // when the list is done.
    std::unordered_map<std::string, TpreparedText, TtextHash, std::equal_to<>> prepared;
    // The last one asked for: most rows ask for it again, and comparing its text costs less
    // than hashing it.
    std::pair<const std::string, TpreparedText>* lastPrepared = nullptr;
    bool usesFileIcons = false;
    Thasher hasher;
    std::string diskFolder; // the real folder's path with its final "/", "" for virtual folders
    TfileListing listing;
    std::string list;
    int files = 0, folders = 0, links = 0;
    bool accessibleItem = false;
    // The folder texts of the last disk entry, for the entries beside it: a temporary node's
    // folder path depends only on its tree position and the folder part of its disk path.
    const TtreeNode* textsTree = nullptr;
    std::string textsDiskFolder, itemFolderText, relativeFolderText;

    void prepare();
    void chainTemplates();
    bool buildList();
    bool besideLastEntry(const Tfile& e) const;
    bool inDiskFolder(std::string_view path) const;
    void setFolderTexts(const Tfile& e);
    void addItem(Tfile& e);
    const std::string& sectionFor(const Tfile& e);
    bool hasOwnIcons(const Tfile& e) const;
    void applyIcons(std::string& text, const Tfile& e) const;
    TpreparedText& preparedFor(const std::string& section);
    std::string fingerprintSuffix(const Tfile& e) const;
    void setUrls(const Tfile& e);
    std::string finish();
    bool closed() const { return conn && conn->conn && conn->conn->state == csClosed; }
    std::string& slot(TitemSlot s) { return md.table[s].second; }
};

std::string TfolderPage::build() {
    const auto start = programClock().steadyNow();
    startMacrosLogPage();
    if (conn && conn->conn)
        conn->conn->addHeader("Cache-Control: no-cache, no-store, must-revalidate, max-age=-1");
    prepare();
    std::string begin = page.sectionText("special:begin");
    runMacros(begin, md);
    if (!buildList()) return {};
    std::string text = finish();
    numberOccurrences(text, "%sequential%", [](int n) { return std::to_string(n); });
    const std::chrono::duration<double> took = programClock().steadyNow() - start;
    replaceAll(text, "%build-time%", seconds3(took.count()));
    return text;
}

void TfolderPage::prepare() {
    const Tsettings& s = settings();
    who = {conn && conn->conn ? conn->conn->request.user : std::string(),
           conn && conn->conn ? conn->conn->request.pwd : std::string()};
    host = conn && conn->conn ? requestHost(*conn->conn, s.forwardedMask) : std::string();
    recursive = isRecursiveListing(conn);
    baseURL = (s.httpsUrl ? "https://" : "http://") + host + folder.url(true);
    if (s.includePwdInPages && !who.user.empty())
        credentials = encodeName(who.user, false) + ":" +
                      (s.encodePwdUrl ? percentEncodeAll(who.pwd) : encodeName(who.pwd, false));
    chainTemplates();
    fullEncode = &tpl != &dmBrowserTemplate();
    itemUrlStart = folder.url(fullEncode).size();
    relativeFolderStart = folder.isRoot() ? 0 : folder.pathTill().size() + 2;
    md.connData = conn;
    md.tpl = &page;
    md.folder = &folder;
    md.archiveAvailable = folder.hasRecursive(nfArchivable) && !folder.isDownloadForbidden();
    md.hideExt = folder.hasRecursive(nfHideExtension);
}

// The folder's diff template over the template a macro loaded for the connection (if any) over
// the one asked for. The loaded template is shared by every connection that loaded the same
// file; its parent is set again for each page that uses it. File lists are plain URLs, which no
// diff template should change.
void TfolderPage::chainTemplates() {
    Ttpl* loaded = conn ? conn->loadedTpl : nullptr;
    if (loaded && loaded != &tpl) {
        loaded->setParent(&tpl);
        page.setParent(loaded);
    } else {
        page.setParent(&tpl);
    }
    if (&tpl == &fileListTemplate()) return;
    const std::string diff = composedDiffTemplate(folder).text;
    if (!diff.empty()) page.setText(diff);
}

bool TfolderPage::buildList() {
    fileText = page.sectionText("file");
    folderText = page.sectionText("folder");
    linkText = page.sectionText("link");
    protectedText = page.sectionText("protected");
    usesFileIcons = fileText.find("~img_file") != std::string::npos;
    listing.fromFolder(&folder, conn, recursive, -1, -1, true);
    if (listing.stopped()) return false;
    if (folder.isRealFolder() && !folder.resource.empty()) {
        // The listing has just read the folder: when it met no checksum list there, reading the
        // folder once more to look for them would find nothing.
        if (settings().enableFingerprints && !listing.withoutChecksumLists())
            hasher.loadFrom(folder.resource);
        diskFolder = folder.resource + "/";
    }
    const bool plain = recursive || &tpl == &fileListTemplate();
    listing.sort(conn, plain ? std::string_view("?") : trimBlanks(page.sectionText("sort by")));
    if (listing.stopped()) return false;
    static const char* const slotNames[slCount] = {"%item-folder%", "%item-relative-folder%", "%protected%",
                                                   "%item-url%",    "%item-full-url%",        "%item-type%"};
    for (const char* name : slotNames)
        md.table.emplace_back(name, std::string());
    list.reserve(listing.entries.size() * (fileText.size() + 64));
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        if (i % pumpEvery == pumpEvery - 1) {
            if (conn) conn->lastActivity = nowLocal();
            pumpMessages();
            md.forgetSteadyAnswers(); // what ran meanwhile may have changed what they read
        }
        if (closed()) return false;
        addItem(*listing.entries[i]);
    }
    prepared.clear(); // they hold places in the table that is cleared now
    lastPrepared = nullptr;
    md.table.clear();
    md.item = nullptr;
    if (!accessibleItem) md.archiveAvailable = false;
    return true;
}

// Whether `path` is right inside the listed real folder: folderOfPath(path) == diskFolder,
// without building the folder's path for every file.
bool TfolderPage::inDiskFolder(std::string_view path) const {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return diskFolder.empty();
    return slash + 1 == diskFolder.size() && path.starts_with(diskFolder);
}

bool TfolderPage::besideLastEntry(const Tfile& e) const {
    const std::string& path = e.resource;
    const std::size_t length = textsDiskFolder.size();
    return e.isTemp() && textsTree && e.treeNode == textsTree && path.size() > length &&
           path.compare(0, length, textsDiskFolder) == 0 && path.find('/', length) == std::string::npos;
}

void TfolderPage::setFolderTexts(const Tfile& e) {
    if (!besideLastEntry(e)) {
        const std::string itemFolder = e.folderPath();
        itemFolderText = pageText(itemFolder);
        relativeFolderText = recursive && itemFolder.size() > relativeFolderStart
                                 ? pageText(itemFolder.substr(relativeFolderStart))
                                 : "";
        textsTree = e.isTemp() ? e.treeNode : nullptr;
        if (textsTree) textsDiskFolder = folderOfPath(e.resource);
    }
    slot(slFolder) = itemFolderText;
    slot(slRelativeFolder) = relativeFolderText;
}

void TfolderPage::addItem(Tfile& e) {
    setFolderTexts(e);
    if (accessFor(e, who)) {
        slot(slProtected).clear();
        if (!e.isLink()) accessibleItem = true;
    } else {
        slot(slProtected) = protectedText;
    }
    setUrls(e);
    const std::string& section = sectionFor(e);
    md.item = &e;
    if (hasOwnIcons(e)) {
        itemText = section;
        applyIcons(itemText, e);
        runMacros(itemText, md);
    } else {
        preparedFor(section).expand(itemText, md);
    }
    list += itemText;
}

// Rows are the same few sections over and over: each is prepared once for the page.
TpreparedText& TfolderPage::preparedFor(const std::string& section) {
    if (lastPrepared && lastPrepared->first == section) return lastPrepared->second;
    auto it = prepared.find(std::string_view(section));
    if (it == prepared.end()) it = prepared.emplace(section, TpreparedText(section, md)).first;
    lastPrepared = &*it;
    return it->second;
}

const std::string& TfolderPage::sectionFor(const Tfile& e) {
    if (e.isLink()) {
        ++links;
        slot(slType) = "link";
        return linkText;
    }
    if (e.isFolder()) {
        ++folders;
        slot(slType) = "folder";
        return folderText;
    }
    ++files;
    slot(slType) = "file";
    const std::size_t dot = e.name.rfind('.');
    if (dot != std::string::npos) {
        const std::string& own = page.textForExtension(std::string_view(e.name).substr(dot));
        if (!own.empty()) return own;
    }
    return fileText;
}

bool TfolderPage::hasOwnIcons(const Tfile& e) const {
    return e.icon >= 0 || (e.isFile() && usesFileIcons && settings().useSystemIcons);
}

void TfolderPage::applyIcons(std::string& text, const Tfile& e) const {
    if (e.icon >= 0) {
        const std::string own = "~img" + std::to_string(e.icon);
        replaceAll(text, "~img_folder", own);
        replaceAll(text, "~img_link", own);
    }
    if (e.isFile() && usesFileIcons && (settings().useSystemIcons || e.icon >= 0))
        replaceAll(text, "~img_file", "~img" + std::to_string(e.systemIcon()));
}

// "#!md5!" and the file's hash, for download managers that verify what they fetch. The hash is
// read from files anyone who may upload can write, so it is escaped like any outside text.
std::string TfolderPage::fingerprintSuffix(const Tfile& e) const {
    if (!settings().enableFingerprints || !e.isFile()) return {};
    // A folder without checksum lists has no fingerprint file beside its own files either
    // (every "*.md5" file is a list), which spares a look at the disk for each of them.
    if (hasher.empty() && e.isTemp() && inDiskFolder(e.resource)) return {};
    std::string hash = fingerprintFromOwnFile(e.resource);
    if (hash.empty()) hash = hasher.getHashFor(e.resource);
    return hash.empty() ? std::string() : "#!md5!" + pageText(hash);
}

void TfolderPage::setUrls(const Tfile& e) {
    std::string& url = slot(slUrl);
    std::string& full = slot(slFullUrl);
    if (e.isLink()) {
        url = full = quoteIfNeeded(e.resource);
        return;
    }
    const std::string suffix = fingerprintSuffix(e);
    if (!credentials.empty()) {
        url = full = quoteIfNeeded(e.fullURL(credentials, host) + suffix);
        return;
    }
    std::string relative = recursive ? e.url(fullEncode) : e.relativeURL(fullEncode);
    if (recursive) relative.erase(0, itemUrlStart);
    relative += suffix;
    full = quoteIfNeeded(baseURL + relative);
    url = quoteIfNeeded(std::move(relative));
}

std::string TfolderPage::finish() {
    std::int64_t totalBytes = 0;
    for (const Tfile* e : listing.entries)
        if (e->size > 0) totalBytes += e->size;
    // Entry by entry: the elements of a braced list are copies, and one of them is the list.
    md.table.clear();
    md.table.emplace_back("%upload-link%",
                          accountAllowed(actUpload, who, &folder) ? page.sectionText("upload-link") : "");
    md.table.emplace_back("%files%", page.sectionText(list.empty() ? "nofiles" : "files"));
    md.table.emplace_back("%list%", std::move(list));
    md.table.emplace_back("%number%", std::to_string(files + folders + links));
    md.table.emplace_back("%number-files%", std::to_string(files));
    md.table.emplace_back("%number-folders%", std::to_string(folders));
    md.table.emplace_back("%number-links%", std::to_string(links));
    md.table.emplace_back("%total-bytes%", std::to_string(totalBytes));
    md.table.emplace_back("%total-kbytes%", std::to_string(totalBytes / 1024));
    md.table.emplace_back("%total-size%", formatSize(totalBytes));
    md.afterTheList = true;
    std::string text = page.sectionText("");
    runMacros(text, md, true);
    return text;
}

} // namespace

std::string getFolderPage(Tfile* folder, TconnData* conn, Ttpl& tpl) {
    if (!folder || !folder->isFolder()) return {};
    TfolderLock lock(*folder);
    return TfolderPage(*folder, conn, tpl).build();
}

} // namespace kiv
