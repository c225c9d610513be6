#include "vfs/additions.h"

#include "options/optionsHooks.h"
#include "options/settings.h"
#include "platform/asciiText.h"
#include "platform/eventLoop.h"
#include "util/ownerInterface.h"
#include "util/textOps.h"
#include "vfs/comments.h"
#include "vfs/file.h"
#include "vfs/fingerprints.h"
#include "vfs/tree.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace kiv {

namespace {

const char* const templateQuestion = "Install this template?";
const char* const uploadQuestion = "Do you want ANYONE to be able to upload to this folder?";
const char* const abortedMessage = "File addition was aborted.\rThe list of files is incomplete.";
const char* const folderKindQuestion = "What kind of folder do you want?\r\r"
                                       "Yes: Real folder\r"
                                       "A real folder is faster, good for big folders\r\r"
                                       "No: Virtual folder\r"
                                       "A virtual folder is easier, good for small folders\r\r"
                                       "Not sure? Hint: most time you need real folders!";
constexpr std::size_t maxNamesListed = 50;
// Pending events run (and the status area speaks) once every this many items.
constexpr int itemsBetweenPumps = 16;

TadditionsUI* installedUI = nullptr;
int abortButtonUsers = 0;

// The abort button stays shown while any addition wants it, nested ones included.
class TabortButtonScope {
public:
    TabortButtonScope() {
        additions().abortAdding = false;
        if (abortButtonUsers++ == 0) additionsUI().showAbortButton(true);
    }
    ~TabortButtonScope() {
        if (--abortButtonUsers == 0) additionsUI().showAbortButton(false);
    }
    TabortButtonScope(const TabortButtonScope&) = delete;
    TabortButtonScope& operator=(const TabortButtonScope&) = delete;
};

// The device and inode of every disk folder being copied into the tree right now, outermost
// first: a symbolic link back to one of them would otherwise copy forever.
std::vector<std::pair<dev_t, ino_t>> foldersBeingCopied;

class TcopyingScope {
public:
    explicit TcopyingScope(const std::string& folder) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return;
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(foldersBeingCopied.begin(), foldersBeingCopied.end(), id) != foldersBeingCopied.end())
            return;
        foldersBeingCopied.push_back(id);
        entered = true;
    }
    ~TcopyingScope() {
        if (entered) foldersBeingCopied.pop_back();
    }
    TcopyingScope(const TcopyingScope&) = delete;
    TcopyingScope& operator=(const TcopyingScope&) = delete;
    // False when the folder cannot be read or is already being copied further up.
    bool entered = false;
};

bool endsWithIgnoringCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && sameIgnoringCase(s.substr(s.size() - suffix.size()), suffix);
}

// Names a virtual folder leaves out of its copy, as listings of real folders leave them out: the
// dot files, and the comment and fingerprint files that describe the other entries.
bool leftOutOfCopies(const std::string& name) {
    const Tsettings& s = settings();
    return name.empty() || name.front() == '.' || name == commentsFileName ||
           (s.enableFingerprints && endsWithIgnoringCase(name, ".md5")) ||
           (s.loadSingleCommentFiles && endsWithIgnoringCase(name, ".comment")) ||
           (s.supportDescriptIon && sameIgnoringCase(name, "descript.ion"));
}

// The entry names of a disk folder in name order; none when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return lessIgnoringCase(a, b) || (!lessIgnoringCase(b, a) && a < b);
    });
    return names;
}

// Copies the disk content of a virtual folder below it. Every entry is added through addToTree,
// so subfolders are copied the same way.
void copyDiskFolder(Tfile& folder) {
    const TcopyingScope scope(folder.resource);
    if (!scope.entered) return;
    const std::string prefix = folder.resource.back() == '/' ? folder.resource : folder.resource + '/';
    for (const std::string& name : folderEntries(folder.resource)) {
        if (additions().abortAdding) return;
        if (leftOutOfCopies(name)) continue;
        std::unique_ptr<Tfile> entry = createFile(prefix + name);
        if (entry->isFolder()) entry->flags |= nfVirtual;
        addToTree(std::move(entry), folder.treeNode);
    }
}

void letPendingEventsRun(int itemNumber) {
    owner().status("Adding item #" + std::to_string(itemNumber), 2);
    pumpMessages();
}

// The paths of a text, one per line, blank lines left out; a text of one line (a final line
// break allowed) is trimmed.
TstringList pathLines(const std::string& text) {
    TstringList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!trimBlanks(line).empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.size() == 1) lines.front() = std::string(trimBlanks(lines.front()));
    return lines;
}

// The name an item added from `path` will show in the tree.
std::string shownName(const std::string& path) {
    Tfile probe;
    probe.setResource(path);
    return probe.name;
}

// The already-exists question for the lines whose names are taken in the target folder; true
// when none is, or the owner goes on.
bool continueDespiteNamesTaken(const TstringList& lines, TtreeNode* treePosition) {
    TstringList taken;
    std::size_t count = 0;
    for (const std::string& line : lines) {
        const std::string name = shownName(line);
        if (!nameExists(name, treePosition)) continue;
        if (++count > maxNamesListed) break;
        taken.push_back(name);
    }
    if (count == 0) return true;
    const std::string shownCount =
        count > maxNamesListed ? std::to_string(maxNamesListed) + "+" : std::to_string(count);
    return messageBox(shownCount + " item(s) already exists:\r" + joinList(taken, ", ") + "\r\rContinue?",
                      miQuestion, {}, bsYesNo, anNo) == anYes;
}

std::optional<TfolderKind> defaultFolderKind() {
    const std::string& kind = settings().addFolderDefault;
    if (sameIgnoringCase(kind, "real")) return fkReal;
    if (sameIgnoringCase(kind, "virtual")) return fkVirtual;
    return std::nullopt;
}

void askComment(Tfile& node) {
    additionsUI().bringToFront();
    std::string text = node.comment;
    if (!owner().askText("Comment",
                         "Please insert a comment for \"" + node.name +
                             "\".\rYou should use HTML: <br> for break line.",
                         text))
        return;
    node.comment = text;
    vfs().modified = true;
    owner().vfsChanged(&node);
}

void openToAnyoneUploading(Tfile& node) {
    TstringList& uploaders = node.accounts[actUpload];
    addUnique(uploaders, "@anyone");
    sortIgnoringCase(uploaders);
    updateUploadFolders(node);
    vfs().modified = true;
    owner().vfsChanged(&node);
}

bool holds(const TtreeNode& position, const TtreeNode* wanted) {
    if (&position == wanted) return true;
    for (auto& kid : position.children())
        if (holds(*kid, wanted)) return true;
    return false;
}

bool isFolderOnDisk(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// A node made by the window's "New ..." commands, named uniquely below the selected item.
Tfile* addNewNode(std::unique_ptr<Tfile> node, TtreeNode* selected) {
    if (selected && !inTree(selected)) return nullptr;
    node->setName(uniqueChildName(node->name, selected));
    return addToTreeWithUI(std::move(node), selected, true);
}

} // namespace

Tadditions& additions() {
    static Tadditions state;
    return state;
}

bool addingItems() {
    return additions().addingCount != -1;
}

TadditionRun::TadditionRun() : previous(additions().addingCount) {
    additions().addingCount = 0;
}

TadditionRun::~TadditionRun() {
    additions().addingCount = previous;
}

std::optional<TfolderKind> TadditionsUI::askFolderKind() {
    switch (owner().ask(folderKindQuestion, bsYesNoCancel, anYes)) {
    case anYes:
        return fkReal;
    case anNo:
        return fkVirtual;
    default:
        return std::nullopt;
    }
}

std::vector<std::string> TadditionsUI::askFiles(const std::string& folder) {
    std::string path = folder;
    if (!owner().askText("Add files...", "File to add", path) || path.empty()) return {};
    return {path};
}

std::optional<std::string> TadditionsUI::askFolder(const std::string& caption, const std::string& folder) {
    std::string path = folder;
    if (!owner().askText(caption, "Folder", path) || path.empty()) return std::nullopt;
    return path;
}

TadditionsUI& additionsUI() {
    static TadditionsUI defaultUI;
    return installedUI ? *installedUI : defaultUI;
}

void setAdditionsUI(TadditionsUI* ui) {
    installedUI = ui;
}

bool inTree(const TtreeNode* position) {
    return position && holds(*rootNode(), position);
}

Tfile* addToTree(std::unique_ptr<Tfile> node, TtreeNode* treePosition) {
    Tadditions& state = additions();
    if (!node || state.abortAdding) return nullptr;
    TtreeNode* folder = folderPosition(treePosition);
    const bool pumpNow = state.addingCount >= 0 && ++state.addingCount % itemsBetweenPumps == 0;
    if (nameExists(node->name, folder)) return nullptr;
    Tfile& added = folder->addChild(std::move(node))->file();
    vfs().modified = true;
    owner().vfsChanged(&added);
    // Events run only once the node is in the tree: the caller locked it (or an ancestor), so
    // the folders it went into cannot be removed meanwhile.
    if (pumpNow) letPendingEventsRun(state.addingCount);
    autoFingerprint(added);
    if (added.isFolder() && added.has(nfVirtual) && !added.resource.empty()) copyDiskFolder(added);
    return &added;
}

Tfile* addToTreeWithUI(std::unique_ptr<Tfile> node, TtreeNode* treePosition, bool noComment) {
    if (!node) return nullptr;
    const bool wasLocked = node->locked;
    node->locked = true;
    Tfile* added;
    {
        const TabortButtonScope button;
        added = addToTree(std::move(node), treePosition);
    }
    if (!added) return nullptr;
    if (additions().abortAdding) messageBox(abortedMessage, miWarning);
    TadditionsUI& ui = additionsUI();
    ui.expand(added->treeNode->parent());
    ui.select(added->treeNode);
    if (!noComment && settings().autoComment) askComment(*added);
    added->locked = wasLocked;
    return added;
}

Tfile* addItems(const std::string& paths, TtreeNode* treePosition) {
    const TstringList lines = pathLines(paths);
    if (lines.empty()) return nullptr;
    // The owner's questions may let events run; an addition whose target went meanwhile ends.
    const bool ownTarget = treePosition != nullptr;
    auto targetGone = [&] { return ownTarget && !inTree(treePosition); };

    bool uploadable = false;
    if (lines.size() == 1) {
        const std::string& path = lines.front();
        auto& install = optionsHooks().installTemplateFile;
        if (install && endsWithIgnoringCase(path, ".tpl") &&
            messageBox(templateQuestion, miQuestion, {}, bsYesNo, anNo) == anYes) {
            install(path);
            return nullptr;
        }
        if (posIgnoringCase("upload", shownName(path)) > 0)
            uploadable = messageBox(uploadQuestion, miQuestion, {}, bsYesNo, anNo) == anYes;
    }
    if (targetGone() || !continueDespiteNamesTaken(lines, treePosition) || targetGone()) return nullptr;

    const bool noComment = lines.size() > 1;
    std::optional<TfolderKind> kind = uploadable ? std::optional(fkReal) : defaultFolderKind();
    TtreeNode* lastAdded = nullptr;
    {
        const TadditionRun run;
        additions().abortAdding = false;
        for (const std::string& line : lines) {
            if (additions().abortAdding) break;
            std::unique_ptr<Tfile> n = createFile(line);
            if (n->isFolder() && !kind) {
                kind = additionsUI().askFolderKind();
                if (!kind || targetGone()) return nullptr;
            }
            if (n->isFolder() && kind == fkVirtual) n->flags |= nfVirtual;
            n->setName(uniqueChildName(n->name, treePosition));
            // While the node is being added it is locked, so the target (above it) stays.
            if (Tfile* added = addToTreeWithUI(std::move(n), treePosition, noComment))
                lastAdded = added->treeNode;
        }
    }
    // The owner may have removed the last item while later ones were being added.
    if (!inTree(lastAdded)) return nullptr;
    Tfile& last = lastAdded->file();
    if (uploadable) openToAnyoneUploading(last);
    if (settings().copyUrlOnAddition) owner().setClipboardText(last.fullURL());
    return &last;
}

void addFilesCommand(TtreeNode* selected) {
    Tsettings& s = settings();
    const std::vector<std::string> files =
        additionsUI().askFiles(isFolderOnDisk(s.lastDialogFolder) ? s.lastDialogFolder : std::string());
    if (files.empty()) return;
    s.lastDialogFolder = std::filesystem::path(files.front()).parent_path().string();
    if (selected && !inTree(selected)) return;
    const bool several = files.size() > 1;
    for (const std::string& path : files)
        addToTreeWithUI(createFile(path), selected, several);
}

Tfile* addFolderCommand(TtreeNode* selected) {
    Tsettings& s = settings();
    const std::optional<std::string> folder =
        additionsUI().askFolder("Add folder from disk...", s.lastDialogFolder);
    if (!folder) return nullptr;
    s.lastDialogFolder = *folder;
    if (selected && !inTree(selected)) return nullptr;
    return addItems(*folder, selected);
}

Tfile* dropFiles(const std::vector<std::string>& paths, TtreeNode* target) {
    return addItems(joinList(paths, "\r\n"), target);
}

Tfile* newEmptyFolder(TtreeNode* selected) {
    Tfile* folder = addNewNode(createVirtualFolder("New folder"), selected);
    if (folder) additionsUI().editName(*folder);
    return folder;
}

Tfile* newLink(TtreeNode* selected) {
    Tfile* link = addNewNode(createLink("New link"), selected);
    if (link) additionsUI().editLinkURL(*link);
    return link;
}

void queuePath(const std::string& path) {
    additions().pendingPaths.push_back(path);
}

void addPendingPaths(TtreeNode* selected) {
    // A tick that comes while the owner answers a question of the first path must not start on
    // the others.
    static bool running = false;
    Tadditions& state = additions();
    if (running || addingItems() || state.pendingPaths.empty()) return;
    TstringList paths;
    paths.swap(state.pendingPaths);
    running = true;
    struct TrunningScope {
        ~TrunningScope() { running = false; }
    } scope;
    for (const std::string& path : paths)
        addItems(path, inTree(selected) ? selected : nullptr);
    if (inTree(selected)) additionsUI().select(selected);
}

} // namespace kiv
