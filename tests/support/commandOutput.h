#pragma once
// Running a shell command line from a test (the test's own text: curl, tar, python3 ...).

#include <string>

namespace kiv {

struct TcommandResult {
    int status = -1;    // the exit code; -1 when the command did not run or was killed
    std::string output; // its standard output
};

TcommandResult runCommand(const std::string& command);

inline std::string commandOutput(const std::string& command) { return runCommand(command).output; }

} // namespace kiv
