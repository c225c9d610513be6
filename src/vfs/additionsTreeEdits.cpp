#include "vfs/additionsTreeEdits.h"

#include "options/settings.h"
#include "util/ownerInterface.h"
#include "util/textOps.h"
#include "vfs/additions.h"
#include "vfs/file.h"
#include "vfs/tree.h"

#include <algorithm>

namespace kiv {

namespace {

const char* const sameNameQuestion =
    "An item with the same name is already present in this folder.\rContinue?";
const char* const someLockedMessage = "Some items were not affected because locked";
const char* const itemLockedMessage = "The item is locked";
const char* const manyItemsMessage = "You are putting many files.\r"
                                     "Try using real folders instead of virtual folders.\r"
                                     "Read documentation or ask on the forum for help.";
constexpr std::size_t manyItems = 1000;

// The selected positions still in the tree, without the root and without those lying below
// another one (they go with it), in selection order.
std::vector<TtreeNode*> outermostSelected(const std::vector<TtreeNode*>& selection) {
    std::vector<TtreeNode*> kept;
    for (TtreeNode* p : selection)
        if (inTree(p) && p->parent() && std::find(kept.begin(), kept.end(), p) == kept.end())
            kept.push_back(p);
    std::vector<TtreeNode*> outermost;
    for (TtreeNode* p : kept) {
        const bool below =
            std::any_of(kept.begin(), kept.end(), [&](TtreeNode* q) { return q != p && q->contains(p); });
        if (!below) outermost.push_back(p);
    }
    return outermost;
}

// The selected positions `eligible` accepts and that are not locked; tells the owner when some
// were locked.
std::vector<TtreeNode*> unlockedEligible(const std::vector<TtreeNode*>& selection,
                                         bool (*eligible)(const Tfile&)) {
    std::vector<TtreeNode*> chosen;
    bool someLocked = false;
    for (TtreeNode* p : outermostSelected(selection)) {
        const Tfile& f = p->file();
        if (!eligible(f)) continue;
        if (f.isLocked())
            someLocked = true;
        else
            chosen.push_back(p);
    }
    if (someLocked) messageBox(someLockedMessage, miWarning);
    return chosen;
}

bool isVirtualFolderFromDisk(const Tfile& f) {
    return f.isFolder() && f.has(nfVirtual) && !f.isLink() && !f.resource.empty();
}

bool isNamedElsewhere(const TtreeNode* folder, std::string_view name, const TtreeNode* except) {
    return std::any_of(folder->children().begin(), folder->children().end(), [&](const auto& kid) {
        return kid.get() != except && sameIgnoringCase(kid->caption(), name);
    });
}

void changed(Tfile* node) {
    vfs().modified = true;
    owner().vfsChanged(node);
}

// Puts a virtual copy of the real folder at `old` in its place. `old` is locked by the caller,
// so the owner cannot remove it while the copy lets events run. False when no copy was made
// (`old` then stays).
bool replaceWithVirtualCopy(TtreeNode* old) {
    TtreeNode* parent = old->parent();
    std::unique_ptr<Tfile> copy = createFile(old->file().resource);
    copy->flags |= nfFolder | nfBrowsable | nfVirtual;
    copy->icon = old->file().icon;
    const std::string name = copy->name;
    // The old folder still holds its name while the copy is made.
    copy->setName(uniqueChildName(name, parent));
    Tfile* added = addToTreeWithUI(std::move(copy), parent, true);
    if (!added) return false;
    const std::size_t place = old->index();
    deleteNode(old);
    added->treeNode->moveTo(parent, place);
    if (!isNamedElsewhere(parent, name, added->treeNode)) added->setName(name);
    changed(added);
    return true;
}

std::size_t countUpTo(const TtreeNode& position, std::size_t limit) {
    std::size_t n = 0;
    for (auto& kid : position.children()) {
        if (n > limit) break;
        n += 1 + countUpTo(*kid, limit - n);
    }
    return n;
}

} // namespace

TtreeNode* dropTarget(const std::vector<TtreeNode*>& dragged, TtreeNode* underMouse) {
    if (!underMouse || dragged.empty()) return nullptr;
    TtreeNode* target = folderPosition(underMouse);
    for (TtreeNode* d : dragged) {
        if (!d || d == target || d->parent() == target || d->contains(target)) return nullptr;
        if (!d->file().isRoot() && d->file().isLocked()) return nullptr;
    }
    return target;
}

bool moveItems(const std::vector<TtreeNode*>& dragged, TtreeNode* underMouse) {
    TtreeNode* target = dropTarget(dragged, underMouse);
    if (!target) return false;
    const bool nameTaken = std::any_of(dragged.begin(), dragged.end(),
                                       [&](TtreeNode* d) { return nameExists(d->caption(), target); });
    if (nameTaken) {
        if (messageBox(sameNameQuestion, miQuestion, {}, bsYesNo, anNo) != anYes) return false;
        // The question may have let events run: the drop must still be what it was.
        const bool allThere = inTree(underMouse) && std::all_of(dragged.begin(), dragged.end(),
                                                                [](TtreeNode* d) { return inTree(d); });
        if (!allThere || dropTarget(dragged, underMouse) != target) return false;
    }
    for (TtreeNode* d : dragged)
        d->moveTo(target);
    target->sortChildren([](const Tfile& a, const Tfile& b) { return lessIgnoringCase(a.name, b.name); });
    changed(nullptr);
    return true;
}

void removeItems(const std::vector<TtreeNode*>& selection) {
    if (outermostSelected(selection).empty()) return;
    if (!settings().deleteDontAsk && messageBox("Delete?", miQuestion, {}, bsYesNo, anNo) != anYes) return;
    const std::vector<TtreeNode*> chosen = outermostSelected(selection);
    std::size_t locked = 0;
    for (TtreeNode* p : chosen)
        if (p->file().isLocked())
            ++locked;
        else
            deleteNode(p);
    if (locked) messageBox(chosen.size() == 1 ? itemLockedMessage : someLockedMessage, miWarning);
}

void changeToVirtualFolder(const std::vector<TtreeNode*>& selection) {
    const std::vector<TtreeNode*> chosen =
        unlockedEligible(selection, [](const Tfile& f) { return f.isRealFolder() && !f.isRoot(); });
    // Every chosen folder stays locked until its turn, so none can be removed while an earlier
    // one is being copied.
    for (TtreeNode* p : chosen)
        p->file().locked = true;
    const TadditionRun run;
    additions().abortAdding = false;
    for (TtreeNode* p : chosen)
        if (additions().abortAdding || !replaceWithVirtualCopy(p)) p->file().locked = false;
}

void changeToRealFolder(const std::vector<TtreeNode*>& selection) {
    for (TtreeNode* p : unlockedEligible(
             selection, [](const Tfile& f) { return isVirtualFolderFromDisk(f) && !f.isRoot(); })) {
        Tfile& f = p->file();
        f.setFlags(nfVirtual, false);
        f.setResource(f.resource);
        while (TtreeNode* kid = p->firstChild())
            deleteNode(kid);
        updateUploadFolders(f);
        changed(&f);
    }
}

bool bindRoot(const std::string& folder) {
    Tfile& root = vfs().root();
    if (!root.has(nfVirtual) || folder.empty()) return false;
    root.setResource(folder);
    root.setFlags(nfVirtual, false);
    updateUploadFolders(root);
    changed(&root);
    return true;
}

bool bindRootCommand() {
    if (!vfs().root().has(nfVirtual)) return false;
    const std::optional<std::string> folder =
        additionsUI().askFolder("Bind root to real-folder", settings().lastDialogFolder);
    return folder && bindRoot(*folder);
}

bool unbindRoot() {
    Tfile& root = vfs().root();
    if (!root.isRealFolder()) return false;
    root.accounts[actUpload].clear();
    updateUploadFolders(root);
    root.resource.clear();
    root.uploadFilterMask.clear();
    root.setFlags(nfDrive, false);
    root.setFlags(nfVirtual, true);
    changed(&root);
    return true;
}

std::size_t treeItemCount() {
    return countUpTo(*rootNode(), SIZE_MAX - 1);
}

void manyItemsWarningTick() {
    Tsettings& s = settings();
    if (!s.manyItemsWarning || countUpTo(*rootNode(), manyItems) <= manyItems) return;
    // Off before the message, so a tick that comes while it is shown does not show it again.
    s.manyItemsWarning = false;
    messageBox(manyItemsMessage, miWarning);
}

} // namespace kiv
