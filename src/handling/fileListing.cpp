#include "handling/fileListing.h"

#include "handling/connData.h"
#include "httpserver/httpConn.h"
#include "options/settings.h"
#include "platform/eventLoop.h"
#include "platform/asciiText.h"
#include "util/dates.h"
#include "util/encodings.h"
#include "util/masks.h"
#include "util/textOps.h"
#include "vfs/comments.h"
#include "vfs/descriptIon.h"
#include "vfs/permissions.h"
#include "vfs/tree.h"
#include "vfs/urls.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace kiv {

namespace {

// Letting pending messages run costs a system call, which would double the time of a big
// listing if done for every entry; every few dozen entries keeps other connections served
// within a fraction of a millisecond all the same.
constexpr unsigned pumpEvery = 64;
// Sorting lets messages run between blocks of this many entries and between merges.
constexpr std::size_t sortBlock = 512;

Tcredentials credentialsOf(const TconnData* conn) {
    if (!conn || !conn->conn) return {};
    return {conn->conn->request.user, conn->conn->request.pwd};
}

std::string urlVar(const TconnData* conn, std::string_view name) {
    const std::string* v = conn ? conn->urlVars.find(name) : nullptr;
    return v ? *v : std::string();
}

// The request variable as a whole number, `fallback` when missing or not a number.
int intVar(const TconnData* conn, std::string_view name, int fallback) {
    const std::string text = urlVar(conn, name);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
}

bool connectionClosed(const TconnData* conn) {
    return conn && conn->conn && conn->conn->state == csClosed;
}

// Lets other work run and tells whether this connection was closed meanwhile. The activity
// time is refreshed here rather than per entry: only code that runs while pumping reads it.
bool letOthersRun(TconnData* conn) {
    if (conn) conn->lastActivity = nowLocal();
    pumpMessages();
    return connectionClosed(conn);
}

// The search text as a mask: blanks collapse into "*", and a mask that neither starts nor ends
// with "*" gets one at both ends, so "my doc" finds "*my*doc*".
std::string searchMask(std::string_view search) {
    std::string mask;
    bool inBlanks = false;
    for (char c : search) {
        if (c == ' ') {
            if (!inBlanks) mask += '*';
            inBlanks = true;
            continue;
        }
        inBlanks = false;
        mask += c;
    }
    if (mask.empty() || (mask.front() != '*' && mask.back() != '*')) mask = "*" + mask + "*";
    return mask;
}

bool isHiddenName(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string foldedKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        c = foldAscii(c);
    return key;
}

TdateTime localTimeOf(const struct stat& st) {
    using namespace std::chrono;
    const auto since = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
    return toLocalDateTime(system_clock::time_point(duration_cast<system_clock::duration>(since)));
}

// The read of the disk folder at `path`: the one the request's default-file search left, when it
// read this folder, else a new one.
TfolderRead readOf(const std::string& path, TconnData* conn) {
    TfolderRead read;
    if (conn && conn->folderRead.isOpen() && conn->folderRead.path() == path)
        read = std::move(conn->folderRead);
    else
        read.read(path);
    return read;
}

// Never listed from a real folder: what describes other entries, and diff templates.
bool neverListed(std::string_view name) {
    return isDescribingFile(name) || sameIgnoringCase(name, "kiv.diff.tpl");
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    // Names beside each other in a sort share long beginnings ("photo-0001", "photo-0002"):
    // equal bytes are equal folded too, so they are skipped without folding.
    std::size_t same = 0;
    while (same < n && a[same] == b[same]) ++same;
    for (std::size_t i = same; i < n; ++i) {
        const auto x = static_cast<unsigned char>(foldAscii(a[i]));
        const auto y = static_cast<unsigned char>(foldAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string_view extensionOf(const Tfile& f) {
    const std::size_t dot = f.name.rfind('.');
    return dot == std::string::npos ? std::string_view() : std::string_view(f.name).substr(dot + 1);
}

template <class T> int compareValues(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool isSortKey(char key) {
    return std::string_view("nestdc").find(key) != std::string_view::npos;
}

// The comments of one folder looked up by name in constant time: a folder may hold a comment
// for each of thousands of files, and a search through the lines for every entry would make the
// listing quadratic. The first line of a name counts, then the first mask that matches.
class TcommentIndex {
public:
    explicit TcommentIndex(TlistingComments lines) : comments(std::move(lines)) {
        byName.reserve(comments.byName.size());
        for (const auto& [name, comment] : comments.byName)
            byName.emplace(foldedKey(name), &comment);
    }
    // The plain text, line breaks restored, as a tree node keeps it: pages protect it against
    // expansion when they show it, so protecting it here too would show the protection itself.
    std::string commentFor(std::string_view name) const {
        if (comments.byName.empty() && comments.byMask.empty()) return {};
        const auto it = byName.find(foldedKey(name));
        if (it != byName.end()) return unescapeNewLines(*it->second);
        for (const auto& [mask, comment] : comments.byMask)
            if (fileMaskMatch(mask, name)) return unescapeNewLines(comment);
        return {};
    }

private:
    TlistingComments comments;
    std::unordered_map<std::string, const std::string*> byName;
};

// The files of one folder that describe others, noted while the folder is read: which entries
// have a comment file (that of "x" is "x.comment", letter case as it stands), whether any
// checksum list ("*.md5" in any case) is there, and its descript.ion (the exact name, else the
// first in another letter case).
class TdescribingFiles {
public:
    void note(std::string_view name, bool commentFiles) {
        constexpr std::string_view comment = ".comment";
        constexpr std::string_view md5 = ".md5";
        if (sameIgnoringCase(name, descriptIonName) && (descriptIon.empty() || name == descriptIonName))
            descriptIon = name;
        if (commentFiles && name.size() > comment.size() &&
            name.substr(name.size() - comment.size()) == comment)
            described.emplace(name.substr(0, name.size() - comment.size()));
        if (name.size() > md5.size() && sameIgnoringCase(name.substr(name.size() - md5.size()), md5))
            checksumLists = true;
    }
    bool hasCommentFile(const std::string& name) const { return described.count(name) != 0; }
    bool checksumLists = false;
    std::string descriptIon; // its name, "" when there is none

private:
    std::unordered_set<std::string> described;
};

} // namespace

// ---------------------------------------------------------------- sorting

TsortOrder sortOrderFor(const TconnData* conn, std::string_view defaultKey) {
    const Tsettings& s = settings();
    TsortOrder order;
    order.foldersFirst = s.foldersBefore;
    order.linksFirst = s.linksBefore;
    std::string key = firstNotEmpty({defaultKey, s.defaultSorting, "name"});
    if (conn) {
        const std::string requested = urlVar(conn, "sort");
        if (!requested.empty()) key = requested;
        order.reverse = urlVar(conn, "rev") == "1";
        const std::string folders = urlVar(conn, "foldersbefore");
        if (!folders.empty()) order.foldersFirst = folders == "1";
        const std::string links = urlVar(conn, "linksbefore");
        if (!links.empty()) order.linksFirst = links == "1";
    }
    if (!key.empty() && key.front() == '!') {
        key.erase(0, 1);
        order.reverse = !order.reverse;
    }
    order.key = key.empty() ? '\0' : key.front();
    return order;
}

namespace {

// An entry as the sort compares it, read from its node once: most pairs are then told apart
// without touching the nodes (scattered in memory), by their kinds, the key's value and the
// first bytes of their names, folded as compareIgnoringCase folds them.
struct TsortKey {
    static constexpr std::size_t headSize = 16;
    const Tfile* file = nullptr;
    std::size_t index = 0;   // its place in the listing before the sort
    std::int64_t number = 0; // size or downloads
    TdateTime time = 0;
    bool link = false;
    bool folder = false;
    // The folded bytes, eight to a number with the first the most significant, zeros past the
    // end of a shorter name: numbers compare as the bytes do.
    std::array<std::uint64_t, headSize / 8> head{};
};

TsortKey sortKeyOf(const Tfile& f, const TsortOrder& order, std::size_t index = 0) {
    TsortKey k;
    k.file = &f;
    k.index = index;
    k.link = f.isLink();
    k.folder = f.isFolder();
    if (order.key == 's') k.number = f.size;
    if (order.key == 'd') k.number = f.getDownloads();
    if (order.key == 't') k.time = f.modifiedTime;
    for (std::size_t i = 0; i < std::min(f.name.size(), TsortKey::headSize); ++i)
        k.head[i / 8] |= std::uint64_t(static_cast<unsigned char>(foldAscii(f.name[i]))) << (56 - 8 * (i % 8));
    return k;
}

int compareNames(const TsortKey& a, const TsortKey& b) {
    for (std::size_t i = 0; i < a.head.size(); ++i)
        if (a.head[i] != b.head[i]) return a.head[i] < b.head[i] ? -1 : 1;
    // Equal heads of names that fit in them are equal names: no name holds a NUL byte.
    if (a.file->name.size() <= TsortKey::headSize && b.file->name.size() <= TsortKey::headSize) return 0;
    return compareIgnoringCase(a.file->name, b.file->name);
}

int compareKeys(const TsortKey& a, const TsortKey& b, const TsortOrder& order) {
    if (order.linksFirst && a.link != b.link) return a.link ? -1 : 1;
    if (order.foldersFirst && a.folder != b.folder) return a.folder ? -1 : 1;
    int result = 0;
    switch (order.key) {
    case 'e':
        if (!a.folder && !b.folder) result = compareIgnoringCase(extensionOf(*a.file), extensionOf(*b.file));
        break;
    case 's':
        result = compareValues(a.number, b.number);
        break;
    case 't':
        result = compareValues(b.time, a.time);
        break;
    case 'd':
        result = compareValues(b.number, a.number);
        break;
    case 'c':
        result = compareIgnoringCase(a.file->comment, b.file->comment);
        break;
    default:
        break;
    }
    if (result == 0) result = compareNames(a, b);
    return order.reverse ? -result : result;
}

} // namespace

int compareEntries(const Tfile& a, const Tfile& b, const TsortOrder& order) {
    return compareKeys(sortKeyOf(a, order), sortKeyOf(b, order), order);
}

// A merge sort in steps, so that pending messages run between them: sorted blocks first, then
// merges of neighbouring runs of doubling width. It sorts the entries' keys, taken before the
// first step, so what runs meanwhile cannot change the order halfway.
void TfileListing::sort(TconnData* conn, std::string_view defaultKey) {
    const TsortOrder order = sortOrderFor(conn, defaultKey);
    if (!isSortKey(order.key) || stop) return;
    std::vector<TsortKey> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.push_back(sortKeyOf(*entries[i], order, i));
    const auto less = [&order](const TsortKey& a, const TsortKey& b) { return compareKeys(a, b, order) < 0; };
    const auto at = [&keys](std::size_t i) { return keys.begin() + std::ptrdiff_t(std::min(i, keys.size())); };
    const std::size_t n = keys.size();
    const auto sorted = [&] {
        const std::vector<Tfile*> before = entries;
        for (std::size_t i = 0; i < n; ++i)
            entries[i] = before[keys[i].index];
    };
    for (std::size_t i = 0; i < n; i += sortBlock) {
        std::sort(at(i), at(i + sortBlock), less);
        if (n > sortBlock && (stop = letOthersRun(conn))) return sorted();
    }
    for (std::size_t width = sortBlock; width < n; width *= 2)
        for (std::size_t i = 0; i + width < n; i += 2 * width) {
            std::inplace_merge(at(i), at(i + width), at(i + 2 * width), less);
            if ((stop = letOthersRun(conn))) return sorted();
        }
    sorted();
}

// ---------------------------------------------------------------- collection

// What one fromFolder call carries through its folder; recursion makes a new one per folder.
struct TfileListing::Tcollect {
    TconnData* conn = nullptr;
    Tcredentials who;
    bool recursive = false;
    int limit = -1;
    int offset = 0;
    std::string vfsFilesMask, vfsFoldersMask;
    std::string urlFilesMask, urlFoldersMask;
    bool isArchive = false;
    bool listProtected = false;
    bool hideEmpty = false;
    unsigned sincePump = 0;
    bool outermost = false; // collecting the folder fromFolder was asked for, not one inside it

    bool full(std::size_t count) const { return limit >= 0 && count >= std::size_t(limit); }
    bool matches(std::string_view name, bool folder) const {
        return folder ? fileMaskMatch(vfsFoldersMask, name) && fileMaskMatch(urlFoldersMask, name)
                      : fileMaskMatch(vfsFilesMask, name) && fileMaskMatch(urlFilesMask, name);
    }
};

TfileListing::TfileListing() = default;
TfileListing::~TfileListing() = default;

// Counted per entry looked at, not per entry kept: a search through a big folder keeps few.
bool TfileListing::pause(Tcollect& state) {
    if (!stop && ++state.sincePump >= pumpEvery) {
        state.sincePump = 0;
        letOthersRun(state.conn);
    }
    return stop = stop || connectionClosed(state.conn);
}

int TfileListing::fromFolder(Tfile* folder, TconnData* conn, bool recursive, int limit, int offset,
                             bool clear) {
    if (clear) {
        entries.clear();
        temps.clear();
        stop = false;
        noChecksumLists = false;
    }
    if (!folder || !folder->isFolder() || !accessFor(*folder, credentialsOf(conn)) ||
        folder->hasRecursive(nfHiddenTree) || !folder->has(nfBrowsable))
        return offset;
    Tcollect state;
    state.conn = conn;
    state.who = credentialsOf(conn);
    state.recursive = recursive;
    if (conn) {
        if (limit < 0) limit = intVar(conn, "limit", -1);
        if (offset < 0) offset = intVar(conn, "offset", -1);
        if (offset < 0) {
            // Wide enough for any page and limit a request can name; kept within what an int holds.
            const std::int64_t skip = (std::int64_t(intVar(conn, "page", 1)) - 1) * limit;
            offset = int(std::clamp<std::int64_t>(skip, 0, INT_MAX));
        }
    }
    state.limit = limit;
    state.offset = offset;
    state.outermost = clear;
    return collect(*folder, state);
}

int TfileListing::collect(Tfile& folder, Tcollect& state) {
    TconnData* conn = state.conn;
    std::tie(state.vfsFilesMask, state.vfsFoldersMask) = folder.recursiveFilters();
    if (conn && !ignoreUrlFilters) {
        const std::string filter = urlVar(conn, "filter");
        state.urlFilesMask = firstNotEmpty({urlVar(conn, "files-filter"), filter});
        state.urlFoldersMask = firstNotEmpty({urlVar(conn, "folders-filter"), filter});
        const std::string search = urlVar(conn, "search");
        if (state.urlFilesMask.empty() && state.urlFoldersMask.empty() && !search.empty())
            state.urlFilesMask = state.urlFoldersMask = searchMask(search);
    }
    state.isArchive = conn && conn->requestKind == rkArchive;
    state.listProtected = !settings().listProtectedItems && !state.isArchive;
    state.hideEmpty = state.urlFilesMask.empty() && folder.hasRecursive(nfHideEmptyFolders);
    if (folder.isRealFolder() && !folder.has(nfHiddenTree) && canList(folder, state))
        readDiskFolder(folder, state);
    readTreeChildren(folder, state);
    return state.offset;
}

bool TfileListing::canList(const Tfile& node, const Tcollect& state) const {
    if (!state.conn) return false;
    if (node.has(nfAnonOnly) && !state.who.user.empty()) return false;
    if (!state.listProtected && !accessFor(node, state.who)) return false;
    return !(state.isArchive && node.isDownloadForbidden());
}

bool TfileListing::addEntry(Tfile& node, std::unique_ptr<Tfile> owned, Tcollect& state) {
    if (state.hideEmpty && isEmptyFolder(node, state.conn) && !accountAllowed(actUpload, state.who, &node))
        return false;
    const bool kept = state.offset == 0;
    if (kept) {
        entries.push_back(&node);
        if (owned) temps.push_back(std::move(owned));
    } else {
        --state.offset;
    }
    // `owned`, when not stored, is still alive here: a skipped folder is searched all the same,
    // and freed when this returns.
    if (state.recursive && node.isFolder())
        state.offset = fromFolder(&node, state.conn, true, state.limit, state.offset, false);
    return kept;
}

void TfileListing::readDiskFolder(Tfile& folder, Tcollect& state) {
    if (state.full(entries.size())) return;
    std::unordered_set<std::string> treeNames;
    if (!folder.isTemp() && folder.treeNode)
        for (const auto& kid : folder.treeNode->children())
            treeNames.insert(foldedKey(kid->file().name));
    // A link inside the folder may lead back to it or above it; such a folder is read once, so a
    // recursive listing of it ends.
    const TfolderRead dir = readOf(folder.resource, state.conn);
    TfolderId id;
    if (!dir.identify(id) || std::find(walking.begin(), walking.end(), id) != walking.end()) return;
    walking.push_back(id);
    struct TwalkEnd {
        std::vector<TfolderId>& walking;
        ~TwalkEnd() { walking.pop_back(); }
    } walkEnd{walking};
    const Tsettings& s = settings();
    const TdateTime now = nowLocal();
    std::string path = folder.resource;
    if (path.empty() || path.back() != '/') path += '/';
    const std::size_t base = path.size();
    TdescribingFiles describing;
    std::vector<Tfile*> kept;
    bool readWhole = true;
    for (std::size_t i = 0; i < dir.size(); ++i) {
        if (pause(state)) return;
        if (state.full(entries.size())) {
            readWhole = false;
            break;
        }
        const TfolderRead::Tentry entry = dir[i];
        const std::string_view name = entry.name;
        describing.note(name, s.loadSingleCommentFiles);
        if (neverListed(name) || (isHiddenName(name) && !s.listHiddenFiles)) continue;
        if (!treeNames.empty() && treeNames.count(foldedKey(name))) continue;
        // A plain file the masks refuse needs no further look (searches meet many of them).
        if (entry.type == DT_REG && !state.matches(name, false)) continue;
        struct stat st;
        if (!dir.stat(name.data(), st)) continue;
        const bool isFolder = S_ISDIR(st.st_mode);
        const bool matches = state.matches(name, isFolder);
        if (!matches && !(state.recursive && isFolder)) continue;
        path.resize(base);
        path += name;
        std::unique_ptr<Tfile> t = tempNodeIn(
            folder, path, {isFolder, isFolder ? 0 : std::int64_t(st.st_size), localTimeOf(st), now});
        if (!matches) {
            // Only searched: its own name does not match, but what is inside may.
            state.offset = fromFolder(t.get(), state.conn, true, state.limit, state.offset, false);
            continue;
        }
        Tfile& node = *t;
        if (addEntry(node, std::move(t), state)) kept.push_back(&node);
    }
    // The comments come once the folder is read: a folder read to its end has told where its
    // descript.ion is (so it is not searched for in another read) and which entries have no
    // comment file.
    path.resize(base);
    const TcommentIndex comments(
        !readWhole ? listingComments(folder.resource)
                   : listingComments(folder.resource, describing.descriptIon.empty() ? std::string()
                                                                                      : path + describing.descriptIon));
    for (Tfile* node : kept) {
        node->comment = comments.commentFor(node->name);
        if (readWhole) node->commentFinal = !describing.hasCommentFile(node->name);
    }
    if (state.outermost && readWhole) noChecksumLists = !describing.checksumLists;
}

void TfileListing::readTreeChildren(Tfile& folder, Tcollect& state) {
    if (folder.isTemp() || !folder.treeNode) return;
    const Tsettings& s = settings();
    // By position: the owner may add items here while pending messages run.
    TtreeNode& position = *folder.treeNode;
    for (std::size_t i = 0; i < position.childCount(); ++i) {
        if (pause(state) || state.full(entries.size())) return;
        Tfile& child = position.child(i)->file();
        if (child.flags & (nfHidden | nfHiddenTree)) continue;
        const bool matches = state.matches(child.name, child.isFolder()) &&
                             !(state.isArchive && child.isRealFolder() && child.has(nfNoDownload));
        if (!matches) {
            if (state.recursive && child.isFolder())
                state.offset = fromFolder(&child, state.conn, true, state.limit, state.offset, false);
            continue;
        }
        if (!canList(child, state)) continue;
        if (!child.has(nfVirtual)) {
            // Missing items are never listed; what is there is measured afresh.
            struct stat st;
            if (child.resource.empty() || ::stat(child.resource.c_str(), &st) != 0) continue;
            if (isHiddenName(lastComponent(child.resource)) && !s.listHiddenFiles) continue;
            if (!S_ISDIR(st.st_mode)) child.size = st.st_size;
            child.modifiedTime = localTimeOf(st);
        }
        addEntry(child, nullptr, state);
    }
}

bool isRecursiveListing(const TconnData* conn) {
    return settings().recursiveListing && conn &&
           (conn->urlVars.find("recursive") || !urlVar(conn, "search").empty());
}

bool isEmptyFolder(const Tfile& folder, TconnData* conn) {
    if (!folder.isFolder()) return false;
    TfileListing listing;
    // An offset of 0, not the request's: paging of the page being built must not make a
    // subfolder look empty.
    listing.fromFolder(const_cast<Tfile*>(&folder), conn, false, 1, 0);
    return listing.entries.empty();
}

} // namespace kiv
