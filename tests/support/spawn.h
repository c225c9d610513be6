#pragma once
// Starting a program from a test with its standard output and error on one pipe.

#include <string>
#include <sys/types.h>
#include <vector>

namespace kiv {

// Starts `argv` (argv[0] is the program's path) with `environment` (the test's own when null), in
// `workingDirectory` when not empty. Gives the reading end of the output pipe and sets `pid`; on
// failure -1 and pid -1. The caller kills, reaps and closes.
int spawnWithOutput(std::vector<std::string> argv, pid_t& pid, const std::vector<std::string>* environment = nullptr,
                    const std::string& workingDirectory = {});

} // namespace kiv
