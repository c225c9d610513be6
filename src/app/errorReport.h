#pragma once
// The report of an unexpected failure: an exception nobody caught (in a callback of the loop or
// anywhere up to main) or a fatal signal (a crash). The report goes to standard error and is
// appended to "ExceptionsLog.txt"; the program then ends with exit code 1, since nobody sits in
// front of kivd to decide whether it should go on.
//
// Everything the report needs besides the failure itself (title, system lines, file names) is
// gathered when the handler is installed, so a crash only formats and writes: no allocation,
// no locks, nothing that a broken heap could stop.
#include <string>
#include <vector>

namespace kiv {

// The descriptive lines, as far as this machine tells.
struct TsystemDescription {
    std::string system;    // "System   : Linux Debian GNU/Linux 12, Version: 6.1, Build: 0, \"...\""
    std::string processor; // "Processor: GenuineIntel, ..., 2400 MHz SSE2 AVX, 8 processors"
    std::string memory;    // "Memory   : 15872 MB total, 9001 MB available"
};
TsystemDescription describeSystem();

// Installs the handlers: the terminate handler, the main loop's error handler and the fatal
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT). `title` is the program's title,
// `programPath` the executable.
void installErrorReport(const std::string& title, const std::string& programPath);
// Where "ExceptionsLog.txt" goes from now on (once the folders are known).
void setErrorReportFile(const std::string& path);

// Writes the report of `message` with the present stack and ends the program with exit code 1.
[[noreturn]] void reportFatalError(const char* message);

// The end-to-end tests' way to a fault: "exception" throws from a callback of the loop,
// "crash" raises SIGSEGV once the loop runs. Anything else (or null) does nothing.
void forceFaultForTesting(const char* kind);

} // namespace kiv
