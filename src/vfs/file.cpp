/*
 * Answers questions about nodes of the virtual tree and changes their place and order. Inherited
 * settings are found by climbing from a node through parent(), which leads a temporary node to its
 * folder in the tree and a placed node to the position above. The create functions build unplaced
 * nodes; TtreeNode links itself to the node it is given, and addChild then sets its parent and
 * index. Insertions, removals and sorts end in renumberFrom, because nextSibling and detach trust
 * the stored index.
 */
#include "vfs/file.h"

#include "options/settings.h"
#include "util/masks.h"
#include "util/textOps.h"
#include "vfs/tree.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace kiv {

namespace {

// The last "/"-separated component of a path without trailing "/".
std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Walks from `node` up through parent() and gives the first node `pick` accepts.
template <class Pick> const Tfile* firstUp(const Tfile* node, Pick pick) {
    for (; node; node = node->parent())
        if (pick(*node)) return node;
    return nullptr;
}

// The nearest non-empty value of a text property, walking up; it lives as long as that node.
const std::string& nearestText(const Tfile* node, std::string Tfile::*field) {
    static const std::string none;
    const Tfile* n = firstUp(node, [&](const Tfile& f) { return !(f.*field).empty(); });
    return n ? n->*field : none;
}

// Searches everything below but not the position's own node, which isLocked has already covered on
// its way up.
bool lockedBelow(const TtreeNode& position) {
    for (auto& kid : position.children())
        if (kid->file().locked || lockedBelow(*kid)) return true;
    return false;
}

// Visits a position and, unless told otherwise, the positions below.
void walkPosition(TtreeNode* position, const TwalkVisit& visit) {
    Tfile& node = position->file();
    TwalkAnswers answers = visit(node, false);
    // Deletion wins over the other answers and must end the visit here, because the position and
    // what `node` refers to are gone afterwards.
    if (answers & waDelete) {
        deleteNode(position);
        return;
    }
    if (!(answers & waSkipChildren))
        for (TtreeNode* kid = position->firstChild(); kid;) {
            // A visit must not remove its next sibling on its own, because this pointer to it is
            // already held.
            TtreeNode* next = kid->nextSibling();
            walkPosition(kid, visit);
            kid = next;
        }
    // Of the second answer only waDelete counts; with it a visit can delete a folder after its
    // children have been dealt with.
    if ((answers & waCallAgainAfterChildren) && (visit(node, true) & waDelete)) deleteNode(position);
}

std::unique_ptr<Tfile> newNode() {
    auto f = std::make_unique<Tfile>();
    f->addedTime = nowLocal();
    f->modifiedTime = f->addedTime;
    return f;
}

} // namespace

const char* actionName(Taction action) {
    static const char* const names[actionCount] = {"Access", "Delete", "Upload"};
    return names[action];
}

void Tfile::setName(std::string text) {
    // The tree shows the node's name as its caption, so there is nothing else to update.
    name = std::move(text);
}

// The name is replaced along with the path, so a caller wanting another name sets it afterwards.
// "/srv/music/" gives the resource "/srv/music" and the name "music"; "C:" gets the drive flag and
// keeps "C:" as its name.
void Tfile::setResource(std::string path) {
    // Shortcut files are ordinary files here; symbolic links are followed by the system.
    setFlags(nfShortcut, false);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    resource = std::move(path);
    bool drive = resource.size() == 2 && resource[1] == ':';
    setFlags(nfDrive, drive);
    if (!isRoot()) name = drive ? resource : lastComponent(resource);
    size = -1;
}

Tfile* Tfile::parent() const {
    if (!treeNode) return nullptr;
    // Here treeNode is already the folder's position, so going one further up would skip that
    // folder.
    if (isTemp()) return &treeNode->file();
    TtreeNode* up = treeNode->parent();
    return up ? &up->file() : nullptr;
}

// Without `any` the flags must sit together on one node: nfHidden on a file and nfDontLog on its
// folder do not add up to a set of both. `inherited` becomes false when nothing is found.
bool Tfile::hasRecursive(TfileFlags set, bool any, bool* inherited) const {
    const Tfile* n = firstUp(this, [&](const Tfile& f) { return any ? (f.flags & set) != 0 : f.has(set); });
    if (inherited) *inherited = n && n != this;
    return n != nullptr;
}

bool Tfile::isDownloadForbidden() const {
    if (has(nfNoDownload)) return true;
    const Tfile* folder = isTemp() ? parent() : nullptr;
    return folder && folder->has(nfNoDownload);
}

// The flag counts on this node alone, while the mask is inherited, and the nearest mask replaces
// those further up. Under the root's default masks "a.html" is not counted, but below a folder
// with the mask "*.txt" it is.
bool Tfile::countsAsDownload() const {
    if (has(nfDontCountAsDownload)) return false;
    const std::string& mask = nearestText(this, &Tfile::noCountMask);
    return mask.empty() || !fileMaskMatch(mask, name);
}

std::pair<std::string, std::string> Tfile::recursiveFilters() const {
    return {nearestText(this, &Tfile::filesFilter), nearestText(this, &Tfile::foldersFilter)};
}

std::string Tfile::recursiveDefaultFileMask() const {
    return nearestText(this, &Tfile::defaultFileMask);
}

std::string Tfile::recursiveRealm() const {
    std::string realm = nearestText(this, &Tfile::realm);
    // Only this node's own comment can stand in; those of the folders above are not looked at.
    if (realm.empty() && settings().useCommentAsRealm) realm = comment;
    return realm;
}

bool Tfile::isNew() const {
    std::int64_t minutes = settings().filesStayFlaggedForMinutes;
    if (minutes <= 0) return false;
    // createFile and newNode stamp addedTime with the moment the node is made, which for a
    // temporary node says nothing about the file's age.
    TdateTime t = isTemp() ? modifiedTime : addedTime;
    // The small term keeps a difference of exactly n minutes from coming out as n-1 after the
    // round trip through day fractions.
    double elapsed = std::floor(std::fabs(nowLocal() - t) * 24 * 60 + 1e-7);
    // With a setting of 30, a node 30.9 minutes old is rounded down to 30 and still new, while one
    // of 31 is not. A time in the future is judged by its distance from now.
    return elapsed <= double(minutes);
}

std::int32_t Tfile::getDownloads() const {
    if (isFolder()) return std::int32_t(getDownloadsRecursive());
    if (isTemp()) {
        auto& counts = vfs().downloadsByPath;
        // A lookup with find adds no zero entry for a path that was never downloaded.
        auto it = counts.find(resource);
        return it == counts.end() ? 0 : it->second;
    }
    return downloads;
}

void Tfile::setDownloads(std::int32_t n) {
    if (isTemp())
        vfs().downloadsByPath[resource] = n;
    else
        downloads = n;
}

// Adds up two sources: the counts kept in tree nodes below and, for a real folder, the counts kept
// by path for temporary nodes. A temporary folder skips the first, since its treeNode would give
// the children of the folder it was found in.
std::int64_t Tfile::getDownloadsRecursive() const {
    if (!isFolder()) return getDownloads();
    if (!treeNode) return 0;
    std::int64_t sum = 0;
    if (!isTemp())
        for (auto& kid : treeNode->children()) {
            const Tfile& f = kid->file();
            sum += f.isFolder() ? f.getDownloadsRecursive() : f.downloads;
        }
    if (isRealFolder() && !resource.empty()) {
        // Only entries inside the folder: a bare prefix would also count "/data2" for "/data".
        std::string prefix = resource.back() == '/' ? resource : resource + '/';
        for (auto& [path, count] : vfs().downloadsByPath)
            if (path.size() > prefix.size() && startsWithIgnoringCase(path, prefix)) sum += count;
    }
    return sum;
}

bool Tfile::isLocked() const {
    if (firstUp(this, [](const Tfile& f) { return f.locked; })) return true;
    // A temporary node has nothing below it in the tree: its position is its folder's.
    return !isTemp() && treeNode && lockedBelow(*treeNode);
}

void Tfile::walkTree(const TwalkVisit& visit) {
    // The answer for a lone node is dropped, so waDelete has no effect on it.
    if (isTemp() || !treeNode) {
        visit(*this, false);
        return;
    }
    // The visit may delete this very node, so nothing may touch it after this call.
    walkPosition(treeNode, visit);
}

// The order of the tests decides: the root is a folder too, and a link from createLink also
// carries nfVirtual.
int Tfile::treeIcon() const {
    if (icon >= 0) return icon;
    if (has(nfDrive)) return iconDrive;
    if (isRoot()) return iconRoot;
    if (isLink()) return iconLink;
    if (isFolder()) return has(nfVirtual) ? iconVirtualFolder : iconRealFolder;
    // The core has no desktop shell to ask for a file's own icon, so files get the default one
    // whether or not use-system-icons is on.
    return iconFile;
}

int Tfile::systemIcon() const {
    if (icon >= 0) return icon;
    if (!isFile()) return treeIcon();
    for (auto& m : settings().iconMasks)
        if (fileMaskMatch(m.mask, name)) return m.image;
    return iconFile;
}

std::unique_ptr<Tfile> TnodeHandle::release() {
    node = nullptr;
    return std::move(owned);
}

void TnodeHandle::reset() {
    owned.reset();
    node = nullptr;
}

std::unique_ptr<Tfile> createFile(const std::string& path) {
    auto f = newNode();
    f->setResource(path);
    // Flags are added, not assigned, because setResource may already have set nfDrive.
    if (isDirectory(f->resource)) f->flags |= nfFolder | nfBrowsable;
    return f;
}

std::unique_ptr<Tfile> createTemp(const std::string& path) {
    auto f = createFile(path);
    f->flags |= nfTemp;
    return f;
}

std::unique_ptr<Tfile> createTempOfKind(std::string path, bool isFolder) {
    auto f = newNode();
    f->setResource(std::move(path));
    f->flags |= nfTemp | (isFolder ? nfFolder | nfBrowsable : 0);
    return f;
}

std::unique_ptr<Tfile> createTemp(const std::string& path, const TentryFacts& facts) {
    auto f = std::make_unique<Tfile>();
    f->setResource(path);
    f->flags |= nfTemp | (facts.isFolder ? nfFolder | nfBrowsable : 0);
    // Must follow setResource, which puts the size back to -1.
    f->size = facts.size;
    f->modifiedTime = facts.modified;
    f->addedTime = facts.added;
    return f;
}

std::unique_ptr<Tfile> createVirtualFolder(const std::string& name) {
    auto f = newNode();
    f->flags = nfFolder | nfVirtual | nfBrowsable;
    f->name = name;
    return f;
}

std::unique_ptr<Tfile> createLink(const std::string& name) {
    auto f = newNode();
    f->flags = nfLink | nfVirtual;
    f->name = name;
    return f;
}

std::unique_ptr<Tfile> createRoot() {
    auto f = createVirtualFolder("/");
    f->flags |= nfRoot | nfArchivable;
    f->noCountMask = "*.htm;*.html;*.css";
    f->defaultFileMask = "index.html;index.htm;default.html;default.htm";
    return f;
}

bool sameResource(const Tfile* a, const Tfile* b) {
    return a == b || (a && b && a->resource == b->resource);
}

TtreeNode::TtreeNode(std::unique_ptr<Tfile> file) : node(std::move(file)) {
    node->treeNode = this;
}

TtreeNode::~TtreeNode() {
    // Children go first, while the node they might look up to still exists.
    kids.clear();
}

TtreeNode* TtreeNode::nextSibling() const {
    if (!up || at + 1 >= up->kids.size()) return nullptr;
    return up->kids[at + 1].get();
}

// SIZE_MAX is cut down to the child count and so appends. The returned pointer stays valid when
// `kids` grows, as the vector moves only the owning pointers.
TtreeNode* TtreeNode::addChild(std::unique_ptr<Tfile> file, std::size_t position) {
    auto kid = std::make_unique<TtreeNode>(std::move(file));
    kid->up = this;
    position = std::min(position, kids.size());
    TtreeNode* result = kid.get();
    kids.insert(kids.begin() + std::ptrdiff_t(position), std::move(kid));
    renumberFrom(position);
    return result;
}

std::unique_ptr<TtreeNode> TtreeNode::detach() {
    if (!up) return nullptr;
    TtreeNode* from = up;
    // Ownership leaves the slot before the erase, which would otherwise destroy this position in
    // the middle of its own method. The caller then owns the subtree, and dropping the result
    // frees it.
    auto self = std::move(from->kids[at]);
    from->kids.erase(from->kids.begin() + std::ptrdiff_t(at));
    from->renumberFrom(at);
    up = nullptr;
    at = 0;
    return self;
}

bool TtreeNode::moveTo(TtreeNode* newParent, std::size_t position) {
    if (!newParent || !up || contains(newParent)) return false;
    // Taking this position out first shifts the later siblings, so a position counted in the
    // same parent moves back by one.
    if (newParent == up && position != SIZE_MAX && position > at) --position;
    // In A, B, C, D, moving A before index 2 arrives here with 1: without A the list is B, C, D,
    // and the result is B, A, C, D. The position is limited only after detach, because the list
    // may then be one shorter.
    auto self = detach();
    position = std::min(position, newParent->kids.size());
    self->up = newParent;
    newParent->kids.insert(newParent->kids.begin() + std::ptrdiff_t(position), std::move(self));
    newParent->renumberFrom(position);
    return true;
}

void TtreeNode::sortChildren(const std::function<bool(const Tfile&, const Tfile&)>& less) {
    std::stable_sort(kids.begin(), kids.end(),
                     [&](const auto& a, const auto& b) { return less(*a->node, *b->node); });
    renumberFrom(0);
}

void TtreeNode::deleteChildren() {
    kids.clear();
}

bool TtreeNode::contains(const TtreeNode* other) const {
    for (; other; other = other->up)
        if (other == this) return true;
    return false;
}

// Restores the rule that kids[i]->at equals i from `first` on; the entries before it must already
// be right, so callers pass the lowest index they disturbed.
void TtreeNode::renumberFrom(std::size_t first) {
    for (std::size_t i = first; i < kids.size(); ++i)
        kids[i]->at = i;
}

} // namespace kiv
