/*
 * Removes the stored options, the desktop entries and the executable, then asks the program to
 * quit. The executable goes last: a detached shell is started while this process still runs and
 * polls until its process id is gone. The quit request is only a flag in the shared program state,
 * so the caller carries on after uninstall returns.
 */
#include "app/uninstall.h"

#include "app/programState.h"
#include "options/optionsStore.h"
#include "options/settings.h"
#include "util/ownerInterface.h"

#include <cstdlib>
#include <spawn.h>
#include <string_view>
#include <unistd.h>

extern char** environ;

namespace kiv {

namespace {

const char singleInstanceNeeded[] =
    "Sorry, this feature only works with the \"Only 1 instance\" option enabled.\r\r"
    "You can find this option under Menu -> Start/Exit\r(only in expert mode)";

// Waits for the process $1 to end, then deletes the file $2. The path travels as an argument,
// never as part of the script, so no name can change what the shell runs.
const char removalScript[] = "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; rm -f -- \"$2\"";

std::string environmentOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? value : fallback;
}

void scheduleRemoval(const std::string& programPath) {
    if (programPath.rfind("/usr/", 0) == 0) return;
    std::string pid = std::to_string(getpid());
    // After "-c" and the script the shell takes the next argument as $0, so the process id becomes
    // $1 and the path $2.
    std::vector<std::string> args{"/bin/sh", "-c", removalScript, "kiv-uninstall", pid, programPath};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn call
    // has returned.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, so the end of ours does not take the step with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t child;
    // A failed spawn only brings a warning; the uninstall still goes on to the quit.
    if (posix_spawn(&child, argv[0], nullptr, &attr, argv.data(), environ) != 0)
        messageBox("Could not schedule the removal of " + programPath, miWarning);
    posix_spawnattr_destroy(&attr);
}

} // namespace

std::vector<std::string> desktopEntryFiles(const std::string& home, const std::string& dataHome,
                                           const std::string& configHome) {
    // With home "/home/u" and dataHome empty, the first entry is
    // "/home/u/.local/share/applications/kiv.desktop".
    const std::string data = dataHome.empty() ? home + "/.local/share" : dataHome;
    const std::string config = configHome.empty() ? home + "/.config" : configHome;
    return {
        data + "/applications/kiv.desktop",         data + "/mime/packages/kiv.xml",
        data + "/file-manager/actions/kiv.desktop", data + "/kio/servicemenus/kiv.desktop",
        config + "/autostart/kiv.desktop",
    };
}

bool requireSingleInstance(bool singleInstanceActive) {
    if (singleInstanceActive) return false;
    messageBox(singleInstanceNeeded, miWarning);
    return true;
}

void uninstall(bool singleInstanceActive, const std::string& programPath) {
    if (requireSingleInstance(singleInstanceActive)) return;
    // Switched off because a save on exit would write back the options cleared here.
    settings().saveOptionsOnExit = false;
    clearOptions();
    // Results of unlink are ignored, since an entry that was never written is no failure.
    for (const std::string& file :
         desktopEntryFiles(environmentOr("HOME", ""), environmentOr("XDG_DATA_HOME", ""),
                           environmentOr("XDG_CONFIG_HOME", "")))
        unlink(file.c_str());
    scheduleRemoval(programPath);
    programState().quitRequested = true;
}

} // namespace kiv
