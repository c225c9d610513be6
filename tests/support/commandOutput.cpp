/*
 * Runs a shell command through a pipe, collecting its standard output and its exit code, or -1
 * when the command did not exit normally.
 */
#include "support/commandOutput.h"

#include <cstdio>
#include <sys/wait.h>

namespace kiv {

TcommandResult runCommand(const std::string& command) {
    TcommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        result.output.append(chunk, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace kiv
