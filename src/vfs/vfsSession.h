#pragma once

// Saving and loading the tree as a .vfs file, and everything the program does around it: the
// backup kept while saving (the file name plus ".bak"), the ".corrupted" copy left when a load
// falls back to that backup, the questions before the tree is discarded, automatic saving, the
// "~temp.vfs" written when the system ends the session, and the trusted and recent files.
//
// The current file is the option last-file-open; the trusted and recent files are options too.
// Main thread only. Loading shows the cancellable progress window and lets pending events run;
// a second load or save asked for meanwhile (for example by a hand-over from another instance
// or the automatic save) is refused, so the tree is never replaced under the reader.

#include <chrono>
#include <optional>
#include <string>

namespace kiv {

std::string backupFileOf(const std::string& fileName);
std::string corruptedFileOf(const std::string& fileName);
// "~temp.vfs" in the options folder.
std::string shutdownFileName();

// The file dialogs of the two menu operations. The default asks for a name with a text prompt
// (the headless program thus declines); the desktop program installs real dialogs.
class TvfsFileDialogs {
public:
    virtual ~TvfsFileDialogs() = default;
    // "Save VFS", starting from `proposed`; the extension "vfs" is added when missing. Nothing
    // when the owner cancels.
    virtual std::optional<std::string> askSaveName(const std::string& proposed);
    // "Open VFS file".
    virtual std::optional<std::string> askOpenName(const std::string& proposed);
};
TvfsFileDialogs& vfsFileDialogs();
// Installs `dialogs` (not owned) or, with nullptr, the default again.
void setVfsFileDialogs(TvfsFileDialogs* dialogs);

// The marks the program keeps about the tree's file besides the tree's own modified mark.
struct TvfsSession {
    // After a load that needed warnings, automatic saving waits for a manual save or load.
    bool autoSaveSuspended = false;
    // Requests changed download counters since start (set by request handling).
    bool requestsServed = false;
    // A load or save is running.
    bool busy = false;
    // When automatic saving last ran (or the program started).
    std::chrono::steady_clock::time_point lastAutoSave = std::chrono::steady_clock::now();
};
TvfsSession& vfsSession();

// Saves the tree to `fileName` (asked for when empty), which becomes the current file. The old
// file is kept as the backup while writing and put back if writing fails ("Error saving"). True
// when the file was written.
bool saveVFS(std::string fileName);

// Replaces the tree by the file's content, with the checks, questions and warnings of a load.
// True when a tree was loaded (also one cut short by the owner's "stop"); false when the load was
// refused, the file held no valid data, the owner cancelled or refused the file's macros.
bool loadVFS(const std::string& fileName);

// What is ending when confirmDiscard is asked.
enum TdiscardReason {
    drReplace,       // another file is about to be loaded
    drQuit,          // the owner quits
    drQuitQuietly,   // quitting without interaction: the question has no Cancel
    drSessionEnding, // the system shuts down or the user logs off
};
// Called before the tree is replaced or the program quits: saves or asks as configured. False
// when the owner cancelled (or a save the owner asked for failed), so nothing may be discarded.
bool confirmDiscard(TdiscardReason reason);

// The menu operations "Save file system..." and "Load file system...".
void saveFileSystemCommand();
void loadFileSystemCommand();

// Called by the program timer: saves to the current file every auto-save-vfs-every seconds.
void autoSaveTick();

// At start-up: forgets a last file that is gone (unless its backup is there), offers the
// "~temp.vfs" of an ended session when it is newer, then loads the current file if there is one
// and reload-on-startup is on (or the shutdown copy was taken).
void recoverAtStartup();

} // namespace kiv
