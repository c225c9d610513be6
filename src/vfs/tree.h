#pragma once

// The one VFS tree of the program and the state that goes with it: the root position, the
// download counts of temporary nodes, the folders that accept uploads and the "modified" mark
// that automatic saving watches. Also the rules for node names given by the owner.
//
// Ownership: vfs() owns the root position, which owns everything below. Main thread only.

#include "vfs/file.h"

#include <memory>
#include <string>
#include <string_view>

namespace kiv {

class Tvfs {
public:
    Tvfs();

    TtreeNode* rootNode() const { return rootPosition.get(); }
    Tfile& root() const { return rootPosition->file(); }
    // Replaces the whole tree by a new root alone (start-up, before loading a file). Temporary
    // download counts and upload folders go with the old tree; the modified mark is cleared.
    void reset();

    // Full disk path -> count, for temporary nodes; saved with the tree.
    TstringToIntHash downloadsByPath;
    // Resources of the real folders that have a non-empty upload list.
    TstringList uploadFolders;
    // Set by every change of the tree or of node properties; cleared by a save or a load.
    bool modified = false;

private:
    std::unique_ptr<TtreeNode> rootPosition;
};

Tvfs& vfs();
inline TtreeNode* rootNode() {
    return vfs().rootNode();
}

// Brings uploadFolders in line with the node's upload list: its resource is listed while the
// list is not empty (call after setting the list or loading the node).
void updateUploadFolders(const Tfile& node);

// Deletes the position with everything below it: resources leave uploadFolders, the tree is
// marked modified and the owner told. The root cannot be deleted (false).
bool deleteNode(TtreeNode* position);

// The folder a new item at `position` goes into: the position itself when it is a folder, else
// its nearest folder ancestor; the root for nullptr.
TtreeNode* folderPosition(TtreeNode* position);
// A child of that folder has `name` (ignoring case).
bool nameExists(std::string_view name, TtreeNode* position);
// `name` when free there, else the first free "name (2)", "name (3)", ...
std::string uniqueChildName(const std::string& name, TtreeNode* position);

// A name the owner may give this node (already trimmed): a link's may be any non-empty text
// without "/", any other node's must pass validFileName and have no "/". The root has none.
bool validNodeName(const Tfile& node, std::string_view name);

// Renaming by the owner: trims `text`; refuses the root silently; an invalid name shows
// "Invalid filename"; a name that exists in the folder asks whether to continue. True when the
// name was changed (the tree is then modified and the owner told).
bool renameNode(Tfile& node, std::string_view text);

} // namespace kiv
