#pragma once

// Filling the tree from the disk: paths picked in dialogs, dropped on the window, handed over by
// another instance or given on the command line, plus new empty folders and links.
//
// A disk folder becomes a real folder (read from disk at request time) or a virtual folder,
// whose whole disk subtree is copied into the tree once. While an addition runs, addingCount
// counts the items added, loading and saving the tree are refused (addingItems()), pending
// events run every 16 items and the node being added is locked, so the owner cannot remove or
// move the folders it goes into meanwhile.
//
// Main thread only. Every function here may run pending events (between items, and inside the
// owner's questions), so a caller must not hold pointers into the tree across a call that it
// did not get back from it.

#include "util/stringLists.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class Tfile;
class TtreeNode;

// The state of the additions.
struct Tadditions {
    // -1 when no addition runs; otherwise the number of items added so far in the current one.
    int addingCount = -1;
    // Set by the owner's "Abort file addition" button; stops the recursion.
    bool abortAdding = false;
    // Paths handed over by the desktop integration, added by the next program timer tick.
    TstringList pendingPaths;
};
Tadditions& additions();

// An addition runs, so the tree may not be loaded or saved.
bool addingItems();

// Marks an addition as running for its life: addingCount starts at 0 and gets its previous value
// back at the end, also when the addition is cut short. An addition started while another one
// lets events run thus leaves the outer one running.
class TadditionRun {
public:
    TadditionRun();
    ~TadditionRun();
    TadditionRun(const TadditionRun&) = delete;
    TadditionRun& operator=(const TadditionRun&) = delete;

private:
    int previous;
};

// What the owner wants a disk folder to become.
enum TfolderKind { fkReal, fkVirtual };

// The parts of an addition that belong to the management window. The defaults suit a program
// without one: no window to update, and the questions and dialogs go through owner(), so the
// headless program answers them as it answers every question.
class TadditionsUI {
public:
    virtual ~TadditionsUI() = default;

    // "What kind of folder do you want?" with the buttons "Real folder" and "Virtual folder";
    // nothing when the owner closed the dialog. The default asks with Yes for the real folder,
    // No for the virtual one and Cancel for closing, the real folder being the default answer.
    virtual std::optional<TfolderKind> askFolderKind();
    // The file dialog of "Add files...", which allows several files, starting in `folder`
    // (empty: anywhere). The default prompts for one path.
    virtual std::vector<std::string> askFiles(const std::string& folder);
    // A folder dialog starting in `folder`; `caption` says what the folder is for. The default
    // prompts for the path.
    virtual std::optional<std::string> askFolder(const std::string& caption, const std::string& folder);

    // The "Abort file addition" button, shown while an addition runs; pressing it sets
    // additions().abortAdding.
    virtual void showAbortButton(bool visible) { (void)visible; }
    // The window shows the children of `position` / makes `position` the selected item.
    virtual void expand(TtreeNode* position) { (void)position; }
    virtual void select(TtreeNode* position) { (void)position; }
    // The program window comes to the front (before a question the owner did not expect).
    virtual void bringToFront() {}
    // The caption of a new folder opens for editing; a new link opens its "Set URL..." command.
    virtual void editName(Tfile& node) { (void)node; }
    virtual void editLinkURL(Tfile& node) { (void)node; }
};
TadditionsUI& additionsUI();
// Installs `ui` (not owned; it must outlive its use) or, with nullptr, the default again.
void setAdditionsUI(TadditionsUI* ui);

// Adds the paths of `paths` (one per line) below the folder at `treePosition` (nullptr: the
// root), with every question of an addition: installing a template, opening the folder to
// uploads, names already present, the kind of folder. Returns the last node added, nullptr when
// none was.
Tfile* addItems(const std::string& paths, TtreeNode* treePosition);

// Adds one prepared node below `treePosition` with the abort button shown, then shows it in the
// window and, unless `noComment`, asks for its comment when auto-comment is on. Returns the node
// now owned by the tree, or nullptr when nothing was added (the node is then freed).
Tfile* addToTreeWithUI(std::unique_ptr<Tfile> node, TtreeNode* treePosition, bool noComment);

// The recursive core: `node` becomes the last child of the folder at `treePosition` (or of its
// nearest folder ancestor; nullptr: the root) and, for a virtual folder bound to a disk folder,
// that folder's content is added below it. Returns the node now owned by the tree, or nullptr
// when the folder already has a child of that name or the addition was aborted (the node is then
// freed).
Tfile* addToTree(std::unique_ptr<Tfile> node, TtreeNode* treePosition);

// The commands of the management window; `selected` is its selected item (nullptr: the root).
// "Add files...": each chosen file is added below the selected item; names already present
// are skipped without a word. The dialog's folder becomes last-dialog-folder.
void addFilesCommand(TtreeNode* selected);
// "Add folder from disk...": the chosen folder is added as addItems does.
Tfile* addFolderCommand(TtreeNode* selected);
// Files dropped from the desktop on the item `target`.
Tfile* dropFiles(const std::vector<std::string>& paths, TtreeNode* target);
// "New empty folder" and "New link": a new node below the selected item, selected, its name
// (for a link, its URL) open for editing.
Tfile* newEmptyFolder(TtreeNode* selected);
Tfile* newLink(TtreeNode* selected);

// A path from another instance or the shell's menu, added by the next program timer tick.
void queuePath(const std::string& path);
// The timer's duty: adds the queued paths one by one below the selected item, then selects it
// again. Nothing while an addition is running (the paths wait for the next tick).
void addPendingPaths(TtreeNode* selected);

// True when `position` is still part of the tree, found by walking down from the root, so a
// position the owner may have removed meanwhile is never followed.
bool inTree(const TtreeNode* position);

} // namespace kiv
