/*
 * Turns command line options into changes of the running program's state, then loads or queues the
 * paths that remain. runCommandLine ties this together: it sets the start folder, lets
 * applyCommandLine call back into TprogramCommands, and passes the shortened list to
 * openArguments. The send sizes sit in one shared object behind sendTuning().
 */
#include "app/commandActions.h"

#include "app/programState.h"
#include "options/optionsPlaces.h"
#include "options/optionsText.h"
#include "platform/eventLoop.h"
#include "util/files.h"
#include "util/ownerInterface.h"
#include "vfs/additions.h"
#include "vfs/vfsSession.h"

#include <chrono>
#include <filesystem>

namespace kiv {

namespace {

namespace fs = std::filesystem;

// Works on the text alone: "../o.ini" from "/home/u" gives "/home/o.ini" without asking the disk,
// so links are not followed.
std::string absoluteFrom(const std::string& start, const std::string& path) {
    if (path.empty() || path.front() == '/' || start.empty()) return path;
    return (fs::path(start) / path).lexically_normal().string();
}

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

bool endsWithVfs(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == ".vfs";
}

TsendTuning& sendTuning() {
    static TsendTuning tuning;
    return tuning;
}

bool TprogramCommands::applyOptionsFile(const std::string& file) {
    std::string path = absoluteFrom(startFolder, file);
    // The start folder wins when both places hold the file.
    if (!isFile(path)) path = optionsPlaces().optionsFolder + file;
    if (!isFile(path)) {
        // The rest of the command line is left as it is; this says what stopped it.
        messageBox("options file not found: " + file, miError);
        return false;
    }
    optionsFromText(loadFile(path), true);
    return true;
}

void TprogramCommands::applyOptionsText(const std::string& text) {
    optionsFromText(text, true);
}

void TprogramCommands::setWriteSize(long long bytes) {
    // Text that is no number arrives as 0, so it leaves the earlier setting alone.
    if (bytes > 0) sendTuning().writeSize = bytes;
}

void TprogramCommands::setSendBuffer(long long bytes) {
    if (bytes > 0) sendTuning().sendBuffer = bytes;
}

void TprogramCommands::wait(long long tenths) {
    // Events go on being served while we wait.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(100 * std::max(0LL, tenths));
    // The time left is worked out anew on each pass, so a pump that returns early does not cut the
    // wait short; "-d 15" waits 1500 ms.
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
        pumpMessagesFor(std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
}

void TprogramCommands::setOptionsFolder(const std::string& folder) {
    setupOptionsPlaces(optionsPlaces().programFolder.empty() ? programFolder()
                                                             : optionsPlaces().programFolder,
                       absoluteFrom(startFolder, folder));
}

void TprogramCommands::quit() {
    programState().quitRequested = true;
}

void TprogramCommands::uninstall() {
    // Calling an empty std::function would throw.
    if (uninstaller) uninstaller();
}

void TprogramCommands::missingParameter() {
    messageBox("missing parameter needed", miError);
}

void openArguments(const TcommandLine& list) {
    const std::vector<std::string> paths = argumentPaths(list);
    if (paths.size() == 1 && endsWithVfs(paths.front())) {
        // The path is dropped here, neither loaded later nor queued.
        if (addingItems() || vfsSession().busy) return;
        if (confirmDiscard(drReplace))
            loadVFS(paths.front());
        else // whoever asked for it is told why nothing changed
            owner().status("Not loaded: " + paths.front() + " (the file system in use was not saved)", 30);
        return;
    }
    for (const std::string& path : paths)
        queuePath(path);
}

void runCommandLine(TcommandLine list, std::function<void()> uninstaller) {
    TprogramCommands commands(std::move(uninstaller));
    if (!list.empty()) commands.startFolder = list.front();
    // Must come before openArguments, which takes whatever is still in the list for paths.
    applyCommandLine(list, "", commands);
    openArguments(list);
}

} // namespace kiv
