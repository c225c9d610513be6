/*
 * Holds the single tree with its upload folder list and modified mark, and carries out the owner's
 * edits on it. Deleting and renaming change the tree first, then set the mark, then tell the
 * owner, who so sees the finished state. Checks for taken names ignore letter case and look only
 * at the direct children of one folder.
 */
#include "vfs/tree.h"

#include "httpserver/textFunctions.h"
#include "util/files.h"
#include "util/masks.h"
#include "util/ownerInterface.h"
#include "util/textOps.h"

namespace kiv {

namespace {

void forgetUploadFolders(const TtreeNode& position) {
    const Tfile& f = position.file();
    if (!f.accounts[actUpload].empty()) removeValue(vfs().uploadFolders, f.resource);
    for (auto& kid : position.children())
        forgetUploadFolders(*kid);
}

// A child of the folder at `folder`, other than `except`, is named `name` (ignoring case).
bool childNamed(const TtreeNode* folder, std::string_view name, const TtreeNode* except) {
    for (auto& kid : folder->children())
        if (kid.get() != except && sameIgnoringCase(kid->caption(), name)) return true;
    return false;
}

} // namespace

Tvfs::Tvfs() {
    // Runs inside the first call of vfs(), so reset() works on the members and must not call vfs()
    // itself.
    reset();
}

void Tvfs::reset() {
    rootPosition = std::make_unique<TtreeNode>(createRoot());
    downloadsByPath.clear();
    uploadFolders.clear();
    modified = false;
}

Tvfs& vfs() {
    static Tvfs tree;
    return tree;
}

void updateUploadFolders(const Tfile& node) {
    // A node with an empty resource would otherwise put an empty entry into the list.
    if (node.resource.empty()) return;
    if (node.accounts[actUpload].empty())
        removeValue(vfs().uploadFolders, node.resource);
    else
        addUnique(vfs().uploadFolders, node.resource);
}

bool deleteNode(TtreeNode* position) {
    if (!position || !position->parent()) return false;
    // Fetched first because position is not touched again after detach(); the upload folders are
    // likewise dropped while the branch can still be walked.
    TtreeNode* up = position->parent();
    forgetUploadFolders(*position);
    position->detach();
    vfs().modified = true;
    owner().vfsChanged(&up->file());
    return true;
}

TtreeNode* folderPosition(TtreeNode* position) {
    if (!position) return rootNode();
    while (position->parent() && !position->file().isFolder())
        position = position->parent();
    return position;
}

bool nameExists(std::string_view name, TtreeNode* position) {
    return childNamed(folderPosition(position), name, nullptr);
}

std::string uniqueChildName(const std::string& name, TtreeNode* position) {
    TtreeNode* folder = folderPosition(position);
    return uniqueName(name, [&](const std::string& n) { return childNamed(folder, n, nullptr); });
}

bool validNodeName(const Tfile& node, std::string_view name) {
    if (node.isRoot() || name.empty() || name.find('/') != std::string_view::npos) return false;
    return node.isLink() || validFileName(name);
}

bool renameNode(Tfile& node, std::string_view text) {
    if (node.isRoot()) return false;
    std::string name(trimBlanks(text));
    // Text of blanks alone trims to an empty name, which validNodeName refuses.
    if (!validNodeName(node, name)) {
        messageBox("Invalid filename", miError);
        return false;
    }
    TtreeNode* position = node.treeNode;
    TtreeNode* folder = position ? position->parent() : nullptr;
    // The node itself is left out, so changing only letter case, "readme" to "README", asks
    // nothing. Any answer but yes keeps the old name.
    if (folder && childNamed(folder, name, position) &&
        messageBox("An item with the same name is already present in this folder.\rContinue?", miQuestion, {},
                   bsYesNo, anNo) != anYes)
        return false;
    node.setName(std::move(name));
    vfs().modified = true;
    owner().vfsChanged(&node);
    return true;
}

} // namespace kiv
