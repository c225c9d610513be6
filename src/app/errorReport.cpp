/*
 * Turns a fatal signal, an uncaught exception or an error from the main loop into one written
 * report, then leaves through _exit(1). installErrorReport has to run first: it fills the shared
 * texts in prepared() and only then registers the handlers that read them. From there the routes
 * meet in report(), which takes the stack once and writes the same text to standard error and then
 * to the log file. The reporting flag lets only the first failure write.
 */
#include "app/errorReport.h"

#include "platform/eventLoop.h"
#include "util/version.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace kiv {

namespace {

// Deeper stacks are cut at this depth; the innermost calls are the ones kept.
constexpr int maxFrames = 64;
const std::string rule(64, '-');

// Filled at installation, read by the handlers.
struct Tprepared {
    std::string title;
    std::string programPath;
    std::string logFile;
    std::string systemLines;  // the three lines and the closing rule
    std::string versionLines; // "Product Versions" and the program's line
};
// Built on first use, so setErrorReportFile may come before or after installErrorReport. The
// installer touches it before it sets a handler, so the handlers find it constructed.
Tprepared& prepared() {
    static Tprepared p;
    return p;
}

// Set before report() starts and never cleared. The type is one that a signal handler may read and
// write.
volatile std::sig_atomic_t reporting = 0;

// write may take fewer bytes than offered, so the rest goes out in further rounds. An error or a
// zero result gives up rather than looping in a process that is about to end.
void writeAll(int fd, const char* text, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}
void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}
void writeLine(int fd, const std::string& text) {
    writeAll(fd, text.data(), text.size());
    writeAll(fd, "\n", 1);
}

void formatNow(char* out, size_t size) {
    std::time_t t = std::time(nullptr);
    std::tm local;
    localtime_r(&t, &local);
    std::strftime(out, size, "%Y-%m-%d %H:%M:%S", &local);
}

// Message, title, the stack, the descriptive lines, then the product versions.
void writeReport(int fd, const char* message, void* const* frames, int frameCount, const char* when) {
    const Tprepared& p = prepared();
    writeText(fd, message);
    writeText(fd, "\n");
    writeLine(fd, p.title);
    writeLine(fd, rule);
    if (frameCount > 0) {
        writeText(fd, "Stack list, generated ");
        writeText(fd, when);
        writeText(fd, "\n");
        // Unlike backtrace_symbols, this variant writes straight to the descriptor without calling
        // malloc, which a damaged heap could break.
        backtrace_symbols_fd(frames, frameCount, fd);
        writeLine(fd, rule);
    }
    writeText(fd, p.systemLines.c_str());
    writeText(fd, p.versionLines.c_str());
}

void report(const char* message) {
    void* frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    char when[32];
    formatNow(when, sizeof when);
    // Buffered output goes out first, so it precedes the report; _exit would otherwise drop it.
    std::fflush(stdout);
    writeReport(STDERR_FILENO, message, frames, count, when);
    const Tprepared& p = prepared();
    int fd = open(p.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return; // the report still reached standard error
    writeText(fd, "############# ERROR ON: ");
    writeText(fd, when);
    writeText(fd, "\n");
    writeLine(fd, p.programPath);
    writeReport(fd, message, frames, count, when);
    writeText(fd, "### END LOG\n\n\n");
    close(fd);
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "Fatal signal SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "Fatal signal SIGBUS (bus error)";
    case SIGFPE:
        return "Fatal signal SIGFPE (arithmetic error)";
    case SIGILL:
        return "Fatal signal SIGILL (illegal instruction)";
    case SIGABRT:
        return "Fatal signal SIGABRT (aborted)";
    default:
        return "Fatal signal";
    }
}

void onFatalSignal(int sig) {
    // A fault while reporting must not loop: the second one ends the process at once.
    if (reporting) _exit(1);
    reporting = 1;
    report(signalName(sig));
    _exit(1);
}

// A null pointer and an exception not derived from std::exception both end at the last line.
// Rethrowing is the way to reach the object behind an exception_ptr.
std::string exceptionMessage(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown exception";
}

// A terminate handler must not return, and reportFatalError does not. abort is therefore not
// reached and no SIGABRT report follows this one.
void onTerminate() {
    reportFatalError(exceptionMessage(std::current_exception()).c_str());
}

// The value after "key" and ":" on the first line of /proc/cpuinfo that has it.
std::string cpuField(const std::string& cpuinfo, const std::string& key) {
    std::istringstream in(cpuinfo);
    for (std::string line; std::getline(in, line);) {
        // The key is matched as a prefix and the first hit wins: "model" would also accept a
        // "model name" line, so callers pass the full field name.
        if (line.compare(0, key.size(), key) != 0) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t from = line.find_first_not_of(' ', colon + 1);
        return from == std::string::npos ? "" : line.substr(from);
    }
    return "";
}

std::string fileText(const char* path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string osName() {
    std::istringstream in(fileText("/etc/os-release"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // 12 is the length of "PRETTY_NAME=". The value "Debian GNU/Linux 12" loses its
        // surrounding quotes below; an unquoted value is returned as it is.
        std::string v = line.substr(12);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    return "";
}

// The file counts in kB: "16252928 kB" is read up to the space and divided by 1024, giving 15872.
// A field that is not there gives 0.
long long meminfoMegabytes(const std::string& meminfo, const std::string& key) {
    std::string value = cpuField(meminfo, key);
    return value.empty() ? 0 : std::atoll(value.c_str()) / 1024;
}

// snprintf takes plain C values, so strings must be passed as c_str(). Text beyond 1023 characters
// is cut.
std::string format(const char* pattern, auto... values) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

// Spaces around both sides make this a whole-word search: " sse " is not found inside " ssse3 ".
// The result keeps the order of `flags`, not that of `wanted`.
std::string instructionNotes(const std::string& flags) {
    std::string out;
    std::istringstream in(" " + flags + " ");
    const std::string wanted = " mmx sse sse2 sse3 ssse3 sse4_1 sse4_2 avx avx2 avx512f neon asimd ";
    for (std::string flag; in >> flag;)
        if (wanted.find(" " + flag + " ") != std::string::npos) out += (out.empty() ? "" : " ") + flag;
    return out;
}

std::string fileDate(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    std::tm local;
    localtime_r(&st.st_mtime, &local);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M", &local);
    return out;
}

} // namespace

TsystemDescription describeSystem() {
    TsystemDescription d;
    utsname u{};
    uname(&u);
    int major = 0, minor = 0, patch = 0;
    // "5.15.90-generic" gives 5, 15 and 90, and the build is printed in hexadecimal, here 5a.
    // Parts that do not parse stay 0.
    std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch);
    d.system = format("System   : %s %s, Version: %d.%d, Build: %x, \"%s\"", u.sysname, osName().c_str(),
                      major, minor, patch, u.version);
    const std::string cpuinfo = fileText("/proc/cpuinfo");
    std::string flags = cpuField(cpuinfo, "flags");
    // ARM kernels list the instruction sets under "Features" instead of "flags".
    if (flags.empty()) flags = cpuField(cpuinfo, "Features");
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // The clock is rounded, so "2399.998" shows as 2400; a missing field shows as 0.
    d.processor = format("Processor: %s, %s, %d MHz %s%s", cpuField(cpuinfo, "vendor_id").c_str(),
                         cpuField(cpuinfo, "model name").c_str(),
                         static_cast<int>(std::lround(std::atof(cpuField(cpuinfo, "cpu MHz").c_str()))),
                         instructionNotes(flags).c_str(), format(", %ld processors", processors).c_str());
    const std::string meminfo = fileText("/proc/meminfo");
    d.memory = format("Memory   : %lld MB total, %lld MB available", meminfoMegabytes(meminfo, "MemTotal"),
                      meminfoMegabytes(meminfo, "MemAvailable"));
    return d;
}

void installErrorReport(const std::string& title, const std::string& programPath) {
    Tprepared& p = prepared();
    p.title = title;
    p.programPath = programPath;
    // A path set earlier is kept. For "/opt/kiv/kivd" the last slash is at 8, so the first 9
    // characters, "/opt/kiv/", are the folder. Without a slash, npos + 1 wraps to 0 and the log
    // lands in the current folder.
    if (p.logFile.empty()) {
        std::string folder = programPath.substr(0, programPath.rfind('/') + 1);
        p.logFile = folder + "ExceptionsLog.txt";
    }
    const TsystemDescription d = describeSystem();
    p.systemLines = d.system + "\n" + d.processor + "\n" + d.memory + "\n" + rule + "\n";
    const std::string name = programPath.substr(programPath.rfind('/') + 1);
    p.versionLines = rule + "\nProduct Versions\n\n" + name + ": " + kivVersion + " (" + kivBuild + ") " +
                     fileDate(programPath) + "\n";
    // The first backtrace loads the unwinder; doing it now keeps that out of a crash.
    void* frames[4];
    backtrace(frames, 4);

    std::set_terminate(onTerminate);
    mainLoop().setErrorHandler(
        [](std::exception_ptr error) { reportFatalError(exceptionMessage(error).c_str()); });
    // The handlers run on their own stack, so a stack overflow is reported too.
    static std::vector<char> altStack(1 << 16);
    // The buffer is static because the system goes on using its address after this function
    // returns. The registration holds for the calling thread.
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    sigaltstack(&ss, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    // SA_ONSTACK selects the stack registered above. SA_RESETHAND restores the signal's default
    // action as the handler starts, while the empty mask still lets a different fatal signal in,
    // which then meets the check of `reporting`.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &action, nullptr);
}

// Only stores the path. The file is opened when a report is written, so a path that cannot be
// opened shows up only then.
void setErrorReportFile(const std::string& path) {
    prepared().logFile = path;
}

void reportFatalError(const char* message) {
    // A further failure during a report skips straight to the exit. _exit runs no destructors or
    // atexit handlers, so nothing of the normal closing happens here.
    if (!reporting) {
        reporting = 1;
        report(message);
    }
    _exit(1);
}

void forceFaultForTesting(const char* kind) {
    // The null check must come before the string_view, which may not be built from a null pointer.
    if (!kind) return;
    const std::string_view k = kind;
    if (k == "exception") mainLoop().post([] { throw std::runtime_error("forced fault for testing"); });
    // A real fault would be undefined behaviour, which the sanitizer builds stop before the signal.
    if (k == "crash") mainLoop().post([] { std::raise(SIGSEGV); });
}

} // namespace kiv
