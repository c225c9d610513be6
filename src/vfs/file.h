#pragma once

// One node of the virtual file system, and its place in the tree.
//
// The tree the owner builds is made of `TtreeNode` positions, each owning its `Tfile` and its
// children in order (the order the management interface shows and the .vfs file keeps). A node
// found on disk below a real folder is *temporary*: it is not inserted anywhere, its `treeNode`
// is the position of the real folder it was found in (so `parent()` is that folder), and it is
// owned by whoever produced it, through a `TnodeHandle` or a std::unique_ptr.
//
// Everything here runs on the main thread. Nothing is freed while a listing runs, because the
// management interface refuses to remove nodes that `isLocked()`.

#include "util/dates.h"
#include "util/stringLists.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv {

class Tfile;
class TtreeNode;

// Bit n of Tfile::flags. The positions are stored raw in .vfs files, so they never change; bits 5
// and 6 mean nothing but are loaded and saved like the others.
enum TfileFlag : std::uint32_t {
    nfFolder = 1u << 0,
    nfVirtual = 1u << 1,
    nfRoot = 1u << 2,
    nfBrowsable = 1u << 3,
    nfHidden = 1u << 4,
    nfTemp = 1u << 7,
    nfHiddenTree = 1u << 8,
    nfLink = 1u << 9,
    nfDrive = 1u << 10,
    nfAnonOnly = 1u << 11,
    nfNoDownload = 1u << 12,
    nfHideEmptyFolders = 1u << 13,
    nfDontCountAsDownload = 1u << 14,
    nfShortcut = 1u << 15,
    nfHideExtension = 1u << 16,
    nfDontLog = 1u << 17,
    nfArchivable = 1u << 18,
};
using TfileFlags = std::uint32_t;

// The actions a per-node account list grants, in the order of Tfile::accounts.
enum Taction { actAccess = 0, actDelete = 1, actUpload = 2 };
inline constexpr std::size_t actionCount = 3;
// "Access", "Delete", "Upload".
const char* actionName(Taction action);

// Image numbers of the kinds, stable for the whole run: "~img" URLs carry them.
inline constexpr int iconRoot = 1;
inline constexpr int iconLink = 4;
inline constexpr int iconVirtualFolder = 6;
inline constexpr int iconRealFolder = 19;
inline constexpr int iconDrive = 31;
inline constexpr int iconFile = 37;

// Full disk path -> download count of the temporary nodes, which do not outlive a request.
using TstringToIntHash = std::map<std::string, std::int32_t>;

// The three answers a walkTree visit may give, combined with "|".
enum TwalkAnswer : unsigned {
    waSkipChildren = 1, // do not descend into this node
    waDelete = 2,       // delete this node's tree position and everything below
    waCallAgainAfterChildren = 4,
};
using TwalkAnswers = unsigned;
// `afterChildren` is true on the second call a visit asked for.
using TwalkVisit = std::function<TwalkAnswers(Tfile& node, bool afterChildren)>;

class Tfile {
public:
    bool locked = false;
    std::int32_t downloads = 0;
    std::string name;
    std::string comment;
    // Set by whoever made a temporary node and already looked in every place its comment may
    // come from: `comment` is then the whole answer, even when empty, and nothing rereads the disk.
    bool commentFinal = false;
    std::string user, pwd;
    std::string resource;
    TfileFlags flags = 0;
    TtreeNode* treeNode = nullptr; // not owned; for a temporary node, its real folder's position
    std::int64_t size = -1;        // -1 until measured
    TdateTime addedTime = 0;
    TdateTime modifiedTime = 0;
    int icon = -1;                                 // custom image, -1 = the kind's default
    std::array<TstringList, actionCount> accounts; // each sorted ignoring case, no duplicates
    std::string filesFilter;
    std::string foldersFilter;
    std::string realm;
    std::string diffTemplate;
    std::string defaultFileMask;
    std::string noCountMask;
    std::string uploadFilterMask;

    bool has(TfileFlags set) const { return (flags & set) == set; }
    void setFlags(TfileFlags set, bool on) { flags = on ? (flags | set) : (flags & ~set); }

    // The name is also the caption of the tree position.
    void setName(std::string text);
    // Binds the node to a disk path (or, for links, stores the URL): drops a trailing "/", sets
    // nfDrive/nfShortcut as the path says, takes the last component as the name unless the node
    // is the root, and forgets the size. Shortcut files are not followed on this platform.
    void setResource(std::string path);

    bool isRoot() const { return has(nfRoot); }
    bool isFolder() const { return has(nfFolder); }
    bool isLink() const { return has(nfLink); }
    bool isTemp() const { return has(nfTemp); }
    bool isFile() const { return !isFolder() && !isLink(); }
    bool isRealFolder() const { return isFolder() && !has(nfVirtual); }

    // The folder this node is in: for a temporary node the real folder it was found in; nullptr
    // for the root and for nodes without a tree position.
    Tfile* parent() const;

    // Walking up from this node, the first node holding every flag of `set` (with `any`, at
    // least one) makes it true; `inherited` (when given) tells whether that was an ancestor.
    bool hasRecursive(TfileFlags set, bool any = false, bool* inherited = nullptr) const;
    bool isDownloadForbidden() const;
    bool countsAsDownload() const;
    // (files mask, folders mask), each the nearest non-empty one walking up.
    std::pair<std::string, std::string> recursiveFilters() const;
    std::string recursiveDefaultFileMask() const;
    std::string recursiveRealm() const;
    // Who is named for the action, from the nearest node with a non-empty result; see
    // permissions.h for what the names grant.
    TstringList accountsFor(Taction action, bool includeSpecial, bool* inherited = nullptr) const;

    // Added (or, for temporary nodes, modified) within the option files-stay-flagged-for-minutes.
    bool isNew() const;

    std::int32_t getDownloads() const;
    void setDownloads(std::int32_t n);
    std::int64_t getDownloadsRecursive() const;

    // `locked` on this node, an ancestor, or any descendant in the tree.
    bool isLocked() const;

    // Visits this node and its descendants in tree order. The next sibling is taken before a
    // child is visited, so a visit may delete its node (waDelete) safely.
    void walkTree(const TwalkVisit& visit);

    // The image shown in the tree: the custom icon, else the kind's. The core has no desktop
    // shell to ask for a file's own icon, so files get iconFile.
    int treeIcon() const;
    // The image a listing shows: the custom icon; for files the first icon-masks entry that
    // matches the name, else iconFile; for the other kinds their tree icon.
    int systemIcon() const;

    // The path part of the node's URL, "/" first; a folder's ends with "/". A node without a tree
    // position is a programming error (asserted: "node can't be NIL").
    std::string url(bool fullEncode = false) const;
    std::string relativeURL(bool fullEncode = false) const;
    // "http://" (or "https://") + credentials "@" + host (the URL address when empty) + port +
    // url; a link gives its URL unchanged.
    std::string fullURL(const std::string& credentials = {}, const std::string& host = {}) const;
    std::string parentURL() const;
    // The names below `ancestor` (nullptr = the root) down to this node, joined by `delimiter`.
    std::string pathTill(const Tfile* ancestor = nullptr, char delimiter = '/') const;
    // "/" + the names of the folders down to the one holding this node, each followed by "/".
    std::string folderPath() const;
};

// Who owns a node found by a lookup: tree nodes are borrowed, temporary nodes owned here and
// freed when the handle goes (so every caller frees what it got, as it must).
class TnodeHandle {
public:
    TnodeHandle() = default;
    explicit TnodeHandle(Tfile* borrowed) : node(borrowed) {}
    explicit TnodeHandle(std::unique_ptr<Tfile> temp) : owned(std::move(temp)), node(owned.get()) {}

    Tfile* get() const { return node; }
    Tfile* operator->() const { return node; }
    Tfile& operator*() const { return *node; }
    explicit operator bool() const { return node != nullptr; }
    bool ownsNode() const { return owned != nullptr; }
    // Gives up ownership of a temporary node (nullptr for a tree node) and empties the handle.
    std::unique_ptr<Tfile> release();
    void reset();

private:
    std::unique_ptr<Tfile> owned;
    Tfile* node = nullptr;
};

// Frees the node when it is temporary and empties the handle in any case.
inline void freeIfTemp(TnodeHandle& handle) {
    handle.reset();
}

// Creation: icon -1, addedTime now (local), modifiedTime = addedTime.
// A file or, when the path is an existing folder, a real folder (nfFolder | nfBrowsable).
std::unique_ptr<Tfile> createFile(const std::string& path);
std::unique_ptr<Tfile> createTemp(const std::string& path);
// createTemp for a caller that has just looked at the disk and knows whether `path` is a folder.
std::unique_ptr<Tfile> createTempOfKind(std::string path, bool isFolder);

// What a directory read has just told about an entry, so its node needs no disk access.
struct TentryFacts {
    bool isFolder = false;
    std::int64_t size = -1;
    TdateTime modified = 0;
    TdateTime added = 0; // the node's making; one reading of the clock serves a whole listing
};
// A temporary node from those facts alone: the same kind flags as createTemp gives.
std::unique_ptr<Tfile> createTemp(const std::string& path, const TentryFacts& facts);
std::unique_ptr<Tfile> createVirtualFolder(const std::string& name);
std::unique_ptr<Tfile> createLink(const std::string& name);
// A new root: "/" with its default flags and masks.
std::unique_ptr<Tfile> createRoot();

// The same node, or equal resources (case-sensitive).
bool sameResource(const Tfile* a, const Tfile* b);

// A position in the tree. It owns its node and its children; children keep their order.
class TtreeNode {
public:
    explicit TtreeNode(std::unique_ptr<Tfile> file);
    ~TtreeNode();
    TtreeNode(const TtreeNode&) = delete;
    TtreeNode& operator=(const TtreeNode&) = delete;

    Tfile& file() const { return *node; }
    const std::string& caption() const { return node->name; }
    TtreeNode* parent() const { return up; }
    std::size_t childCount() const { return kids.size(); }
    TtreeNode* child(std::size_t i) const { return kids[i].get(); }
    TtreeNode* firstChild() const { return kids.empty() ? nullptr : kids.front().get(); }
    TtreeNode* nextSibling() const;
    // Position among the parent's children (0 for the root).
    std::size_t index() const { return at; }
    const std::vector<std::unique_ptr<TtreeNode>>& children() const { return kids; }

    // Inserts `file` as a child before `position` (at the end by default) and returns its position.
    TtreeNode* addChild(std::unique_ptr<Tfile> file, std::size_t position = SIZE_MAX);
    // Takes this position (with everything below) out of its parent; the root cannot be taken.
    std::unique_ptr<TtreeNode> detach();
    // Moves this position below `newParent`, before `position` (at the end by default).
    // Moving under itself or a descendant is refused (false).
    bool moveTo(TtreeNode* newParent, std::size_t position = SIZE_MAX);
    // Reorders the children with `less`; equal ones keep their order.
    void sortChildren(const std::function<bool(const Tfile&, const Tfile&)>& less);
    // Frees every child position (and everything below), with no bookkeeping: deleteNode
    // (tree.h) is the deletion that keeps uploadFolders and the modified mark right.
    void deleteChildren();
    // True when `other` is this position or lies below it.
    bool contains(const TtreeNode* other) const;

private:
    void renumberFrom(std::size_t first);

    std::unique_ptr<Tfile> node;
    TtreeNode* up = nullptr;
    std::size_t at = 0;
    std::vector<std::unique_ptr<TtreeNode>> kids;
};

} // namespace kiv
