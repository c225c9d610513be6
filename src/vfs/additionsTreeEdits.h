#pragma once

// The tree edits of the management window that go with adding items: moving items by dragging
// them, removing them, switching folders between real and virtual, binding the root to a disk
// folder, and the warning about trees grown too big.
//
// Locked items (a listing of them is being built, or content is being added below them) are
// never moved, removed or switched. Every change marks the tree modified and tells the owner.
// Main thread only; the questions may run pending events, so the selection handed in is checked
// against the tree again after each of them.

#include <cstddef>
#include <string>
#include <vector>

namespace kiv {

class TtreeNode;

// Where a drop on `underMouse` would put the items: that item, or its folder when it is not
// one; nullptr when the drop is refused (the target is a dragged item, the parent of one or
// lies below one, or a dragged item other than the root is locked).
TtreeNode* dropTarget(const std::vector<TtreeNode*>& dragged, TtreeNode* underMouse);

// Moves the dragged items to the end of the target's children, then sorts those children by
// name. When a dragged item's name is already there, the owner is asked once whether to go on.
// True when the items were moved.
bool moveItems(const std::vector<TtreeNode*>& dragged, TtreeNode* underMouse);

// "Remove": deletes the selected items (never the root) with everything below them, after
// "Delete?" unless delete-dont-ask is on. Locked items stay and the owner is told.
void removeItems(const std::vector<TtreeNode*>& selection);

// "Change to virtual-folder": each selected real folder is replaced, at its place, by a virtual
// folder made from its disk folder (so the disk content is copied); only the custom icon passes
// to the new node.
void changeToVirtualFolder(const std::vector<TtreeNode*>& selection);
// "Change to real-folder": each selected virtual folder made from a disk folder reads that
// folder at request time again; its children in the tree go and its name becomes the disk
// folder's.
void changeToRealFolder(const std::vector<TtreeNode*>& selection);

// "Bind root to real-folder" (only for a virtual root): the root is bound to a folder the owner
// chooses. True when it was.
bool bindRootCommand();
// Binds the root to `folder` directly (the command line, tests); false unless the root is
// virtual.
bool bindRoot(const std::string& folder);
// "Unbind root" (only for a real-folder root): the root becomes virtual again, without
// resource, upload list or upload filter. True when it was bound.
bool unbindRoot();

// The number of items in the tree, the root not counted.
std::size_t treeItemCount();
// The timer's duty: with many-items-warning on and more than 1000 items in the tree, tells the
// owner once and switches the option off.
void manyItemsWarningTick();

} // namespace kiv
