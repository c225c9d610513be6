#include "vfs/vfsSession.h"

#include "options/optionsPlaces.h"
#include "options/settings.h"
#include "platform/clock.h"
#include "util/files.h"
#include "util/ownerInterface.h"
#include "util/stringLists.h"
#include "vfs/additions.h"
#include "vfs/tree.h"
#include "vfs/vfsFile.h"
#include "vfs/vfsIcons.h"

#include <charconv>
#include <filesystem>
#include <sys/stat.h>

namespace kiv {

namespace {

const char* const loadingCaption = "Loading VFS";
const char* const busyAddingMessage = "Cannot load or save while adding files";
const char* const noValidData = "This file does not contain valid data.";
const char* const macrosQuestion = "!!!!!!!!! DANGER !!!!!!!!!\r"
                                   "This file contains macros.\r"
                                   "Don't accept macros from people you don't trust.\r\r"
                                   "Trust this file?";
const char* const olderFeatureWarning =
    "This VFS file uses the \"Visible only to anonymous users\" feature.\r"
    "This feature is not available anymore.\r"
    "You can achieve similar results by restricting access to @anonymous,\r"
    "then enabling \"List protected items only for allowed users\".";
const char* const oldFormatWarning = "This file is old and uses different settings.\r"
                                     "The \"let browse\" folder option will be reset.\r"
                                     "Re-saving the file will update its format.";
const char* const discardedWarning = "This file has been created with a newer version.\r"
                                     "Some data was discarded because unknown.\r"
                                     "If you save the file now, the discarded data will NOT be saved.";
const char* const autoSaveDisabled = "Because of the problems encountered in loading,\r"
                                     "automatic saving has been disabled\r"
                                     "until you save manually or load another one.";
const char* const notSavedQuestion = "Your current file system is not saved.\rSave it?";
const char* const shutdownQuestion = "A file system backup has been created for a system shutdown.\r"
                                     "Do you want to restore this backup?";
constexpr std::size_t maxRecentFiles = 5;

TvfsFileDialogs* installedDialogs = nullptr;

// Names are taken as loadFile and saveFile take them: a relative one is in the program folder.
bool exists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::exists(inProgramFolder(name), ec);
}

bool removeFile(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::remove(inProgramFolder(name), ec);
}

bool moveFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    std::error_code ec;
    std::filesystem::rename(inProgramFolder(from), inProgramFolder(to), ec);
    return !ec;
}

double modifiedTime(const std::string& name) {
    return name.empty() ? 0 : fileModifiedUTC(inProgramFolder(name));
}

// Marks the session busy for the life of the guard.
struct TbusyScope {
    TbusyScope() { vfsSession().busy = true; }
    ~TbusyScope() { vfsSession().busy = false; }
    TbusyScope(const TbusyScope&) = delete;
    TbusyScope& operator=(const TbusyScope&) = delete;
};

// Loading or saving is refused while items are being added (they would be lost or half
// saved) and while another load or save runs.
bool refusedNow() {
    if (addingItems()) {
        messageBox(busyAddingMessage, miWarning);
        return true;
    }
    return vfsSession().busy;
}

bool holdsCredentials() {
    bool found = false;
    vfs().root().walkTree([&](Tfile& node, bool) -> TwalkAnswers {
        found |= !node.user.empty();
        return found ? TwalkAnswers(waSkipChildren) : TwalkAnswers(0);
    });
    return found;
}

// The file keeps the nodes' passwords as the format has always stored them, so a tree that has
// any is readable by its owner only.
bool writeVfs(const std::string& fileName) {
    if (!saveFile(fileName, vfsToBytes())) return false;
    if (holdsCredentials()) ::chmod(inProgramFolder(fileName).c_str(), S_IRUSR | S_IWUSR);
    return true;
}

// Writes the tree to `fileName`, keeping the old file as the backup while doing so and putting
// it back when writing fails. A file that could not be moved aside is left alone: the safe
// write did not touch it, and deleting it would lose the only copy.
bool writeWithBackup(const std::string& fileName) {
    const std::string backup = backupFileOf(fileName);
    removeFile(backup);
    const bool movedAside = exists(fileName) && moveFile(fileName, backup);
    if (writeVfs(fileName)) return true;
    if (movedAside) {
        removeFile(fileName);
        moveFile(backup, fileName);
    }
    messageBox("Error saving", miError);
    return false;
}

// Puts the backup in the file's place, keeping a damaged file as ".corrupted", and reads it.
bool restoreBackup(const std::string& fileName, std::string& data) {
    const std::string backup = backupFileOf(fileName);
    if (!exists(backup)) return false;
    if (exists(fileName) && !moveFile(fileName, corruptedFileOf(fileName))) return false;
    if (!moveFile(backup, fileName)) return false;
    data = loadFile(fileName);
    return true;
}

std::string withVfsExtension(std::string name) {
    if (!name.empty() && std::filesystem::path(name).extension().empty()) name += ".vfs";
    return name;
}

bool isTrusted(const std::string& fileName) {
    return findInList(settings().trustedFiles, fileName) >= 0;
}

void addRecentFile(const std::string& fileName) {
    TstringList& recent = settings().recentFiles;
    removeValue(recent, fileName);
    insertInList(recent, 0, fileName);
    if (recent.size() > maxRecentFiles) recent.resize(maxRecentFiles);
}

// Shows the warnings a read collected; true when there was any.
bool reportNotes(const TvfsReadNotes& notes) {
    const std::pair<bool, const char*> warnings[] = {
        {notes.olderFeature, olderFeatureWarning},
        {notes.oldFormat, oldFormatWarning},
        {notes.discarded, discardedWarning},
    };
    bool any = false;
    for (const auto& [noted, text] : warnings) {
        if (!noted) continue;
        messageBox(text, miWarning, loadingCaption);
        any = true;
    }
    return any;
}

// Reads `data` into a fresh tree; when the owner prefers the backup of a corrupted file, reads
// the backup instead. Returns the reader whose tree stands.
std::unique_ptr<TvfsReader> readIntoFreshTree(const std::string& fileName, const std::string& data,
                                              bool backupAvailable) {
    vfs().reset();
    auto reader = std::make_unique<TvfsReader>(vfs(), iconImages());
    reader->backupAvailable = backupAvailable;
    reader->addFromBytes(data);
    std::string restored;
    if (reader->notes().useBackup && restoreBackup(fileName, restored)) {
        vfs().reset();
        reader = std::make_unique<TvfsReader>(vfs(), iconImages());
        reader->addFromBytes(restored);
    }
    return reader;
}

// The steps after a read that was not cancelled; false when the owner refused the macros.
bool acceptLoaded(const std::string& fileName, const TvfsReader& reader, Tclock::TsteadyPoint started) {
    Tsettings& s = settings();
    if (reader.notes().containsMacros && !isTrusted(fileName) &&
        owner().ask(macrosQuestion, bsYesNo, anNo, miWarning, loadingCaption) != anYes) {
        vfs().reset();
        return false;
    }
    addUnique(s.trustedFiles, fileName);
    if (reportNotes(reader.notes())) {
        vfsSession().autoSaveSuspended = true;
        if (s.autoSaveVfsEvery > 0) messageBox(autoSaveDisabled, miWarning, loadingCaption);
    }
    const double seconds = std::chrono::duration<double>(programClock().steadyNow() - started).count();
    char text[32];
    // to_chars ignores the locale: the decimal separator is always ".".
    const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1).ptr;
    owner().status("Loaded in " + std::string(text, end) + " seconds (" + fileName + ")", 10);
    addRecentFile(fileName);
    return true;
}

// Hides the progress window on every way out of a load.
struct TprogressScope {
    TprogressScope() { owner().progressShow("Loading VFS...", true); }
    ~TprogressScope() { owner().progressHide(); }
    TprogressScope(const TprogressScope&) = delete;
    TprogressScope& operator=(const TprogressScope&) = delete;
};

} // namespace

std::string backupFileOf(const std::string& fileName) {
    return fileName + ".bak";
}

std::string corruptedFileOf(const std::string& fileName) {
    return fileName + ".corrupted";
}

std::string shutdownFileName() {
    const std::string& folder = optionsPlaces().optionsFolder;
    return (folder.empty() ? withSlash(programFolder()) : folder) + "~temp.vfs";
}

std::optional<std::string> TvfsFileDialogs::askSaveName(const std::string& proposed) {
    std::string name = proposed;
    if (!owner().askText("Save VFS", "VirtualFileSystem|*.vfs", name) || name.empty()) return std::nullopt;
    return withVfsExtension(name);
}

std::optional<std::string> TvfsFileDialogs::askOpenName(const std::string& proposed) {
    std::string name = proposed;
    if (!owner().askText("Open VFS file", "VirtualFileSystem|*.vfs", name) || name.empty())
        return std::nullopt;
    return withVfsExtension(name);
}

TvfsFileDialogs& vfsFileDialogs() {
    static TvfsFileDialogs defaultDialogs;
    return installedDialogs ? *installedDialogs : defaultDialogs;
}

void setVfsFileDialogs(TvfsFileDialogs* dialogs) {
    installedDialogs = dialogs;
}

TvfsSession& vfsSession() {
    static TvfsSession session;
    return session;
}

bool saveVFS(std::string fileName) {
    if (refusedNow()) return false;
    Tsettings& s = settings();
    if (fileName.empty()) {
        std::optional<std::string> chosen = vfsFileDialogs().askSaveName(s.lastFileOpen);
        if (!chosen) return false;
        fileName = *chosen;
    }
    s.lastFileOpen = fileName;
    const TbusyScope busy;
    if (!writeWithBackup(fileName)) return false;
    if (!s.backupSaving) removeFile(backupFileOf(fileName));
    vfs().modified = false;
    vfsSession().autoSaveSuspended = false;
    addUnique(s.trustedFiles, fileName);
    return true;
}

bool loadVFS(const std::string& fileName) {
    if (refusedNow()) return false;
    const TbusyScope busy;
    const Tclock::TsteadyPoint started = programClock().steadyNow();
    const TprogressScope progress;
    std::string data = loadFile(fileName);
    if (!hasVfsHeader(data) && !(restoreBackup(fileName, data) && hasVfsHeader(data))) {
        messageBox(noValidData, miError);
        return false;
    }
    // Taken after a restore above, which used the backup up.
    const bool backupAvailable = exists(backupFileOf(fileName));
    const std::unique_ptr<TvfsReader> reader = readIntoFreshTree(fileName, data, backupAvailable);
    if (reader->cancelled())
        vfs().reset();
    else
        settings().lastFileOpen = fileName;
    vfs().modified = false;
    // The lists keep names that are no account here: they let nobody in, as long as no such
    // account exists. Dropping them would open a folder kept for those accounts to everyone,
    // and the next save would write the opened lists over the file.
    // Turning the old format's flags around changed the tree against its file.
    if (reader->notes().flagsConverted) vfs().modified = true;
    vfsSession().autoSaveSuspended = false;
    owner().vfsChanged(nullptr);
    return !reader->cancelled() && acceptLoaded(fileName, *reader, started);
}

bool confirmDiscard(TdiscardReason reason) {
    Tsettings& s = settings();
    if (vfsSession().autoSaveSuspended) return true;
    if (!vfs().modified) {
        if (vfsSession().requestsServed) saveVFS(s.lastFileOpen);
        return true;
    }
    if (s.quitDontAsk) return true;
    if (s.autoSaveVfs) {
        saveVFS(s.lastFileOpen);
        return true;
    }
    if (reason == drSessionEnding) {
        if (!writeVfs(shutdownFileName())) messageBox("Error saving", miError);
        return true;
    }
    const bool canCancel = reason != drQuitQuietly;
    switch (owner().ask(notSavedQuestion, canCancel ? bsYesNoCancel : bsYesNo, anYes)) {
    case anCancel:
        return false;
    case anYes:
        return saveVFS(s.lastFileOpen) || !canCancel;
    default:
        return true;
    }
}

void saveFileSystemCommand() {
    saveVFS({});
}

void loadFileSystemCommand() {
    if (addingItems()) {
        messageBox(busyAddingMessage, miWarning);
        return;
    }
    if (!confirmDiscard(drReplace)) return;
    if (std::optional<std::string> name = vfsFileDialogs().askOpenName(settings().lastFileOpen))
        loadVFS(*name);
}

void autoSaveTick() {
    const Tsettings& s = settings();
    TvfsSession& session = vfsSession();
    if (s.autoSaveVfsEvery <= 0 || s.lastFileOpen.empty() || session.autoSaveSuspended || session.busy ||
        addingItems())
        return;
    const auto now = programClock().steadyNow();
    if (now - session.lastAutoSave < std::chrono::seconds(s.autoSaveVfsEvery)) return;
    session.lastAutoSave = now;
    saveVFS(s.lastFileOpen);
}

void recoverAtStartup() {
    Tsettings& s = settings();
    std::string& current = s.lastFileOpen;
    if (s.reloadOnStartup && !current.empty() && !exists(current) && !exists(backupFileOf(current)))
        current.clear();
    bool load = s.reloadOnStartup;
    const std::string shutdownCopy = shutdownFileName();
    if (exists(shutdownCopy) && modifiedTime(shutdownCopy) > modifiedTime(current) &&
        owner().ask(shutdownQuestion, bsYesNo, anYes) == anYes) {
        if (!current.empty()) removeFile(backupFileOf(current));
        if (moveFile(current, backupFileOf(current)))
            moveFile(shutdownCopy, current);
        else
            current = shutdownCopy;
        load = true;
    }
    if (load && !current.empty()) loadVFS(current);
}

} // namespace kiv
