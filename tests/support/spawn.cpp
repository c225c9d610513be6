/*
 * Starts a child process with both output streams sent into one pipe, whose reading end goes to
 * the caller.
 */
#include "support/spawn.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace kiv {

namespace {

// The result points into `texts`, which must outlive it unchanged; the closing null ends the list
// for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

int spawnWithOutput(std::vector<std::string> argv, pid_t& pid, const std::vector<std::string>* environment,
                    const std::string& workingDirectory) {
    pid = -1;
    int fds[2];
    if (argv.empty() || pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // A copy, since posix_spawn wants non-const pointers. An empty environment given by the caller
    // stays empty and is not replaced by the test's own.
    std::vector<std::string> env = environment ? *environment : std::vector<std::string>();
    std::vector<char*> a = pointers(argv), e = pointers(env);
    if (posix_spawn(&pid, a[0], &actions, nullptr, a.data(), environment ? e.data() : environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this writing end, the reader would never see end of file.
    close(fds[1]);
    return fds[0];
}

} // namespace kiv
