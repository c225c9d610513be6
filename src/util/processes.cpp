#include "util/processes.h"

#include "platform/eventLoop.h"
#include "platform/procInfo.h"
#include "util/textOps.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kiv {

namespace {

constexpr std::size_t captureLimit = 1048576;
constexpr int pumpIntervalMs = 100;

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// Splits a command line into words at blanks outside double quotes; a backslash before a quote
// makes it literal. With `keepQuotes` the words are as written; without, quotes are removed.
std::vector<std::string> splitCommandLine(const std::string& line, bool keepQuotes) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted && isSpaceOrTab(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            if (keepQuotes) word += c;
            word += line[++i];
        } else if (c == '"') {
            quoted = !quoted;
            if (keepQuotes) word += c;
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// The extension of the last path component: from its last "." on, "" when it has none.
std::string_view extensionOf(std::string_view s) {
    const std::size_t slash = s.rfind('/');
    const std::size_t dot = s.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return s.substr(dot);
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The path to execute for `program`: itself when it holds a "/", else the first match on PATH.
std::string findExecutable(const std::string& program) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : std::string();
    const char* env = std::getenv("PATH");
    std::string_view path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = path.find(':');
        const std::string_view folder = path.substr(0, colon);
        std::string candidate(folder.empty() ? std::string_view(".") : folder);
        candidate += '/';
        candidate += program;
        if (isExecutableFile(candidate)) return candidate;
        if (colon == std::string_view::npos) return {};
        path.remove_prefix(colon + 1);
    }
}

bool isProgramName(const std::string& word) {
    return !findExecutable(word).empty();
}

// What a new process gets. Everything is prepared before fork, because between fork and exec
// only async-signal-safe calls are allowed.
struct Tlaunch {
    std::string executable;
    std::vector<std::string> args;
    int stdoutFd = -1;     // -1: inherit
    bool ownGroup = false; // so a time-out can end the command and everything it started
    bool detached = false; // a new session, reaped at once by an intermediate child
};

// Runs in the child: sets up descriptors and signals, then executes. On failure the errno
// goes to `errorFd` and the child exits.
[[noreturn]] void execChild(const Tlaunch& l, char* const* argv, int nullFd, int errorFd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        sigaction(s, &dfl, nullptr);
    if (l.detached) setsid();
    if (l.ownGroup) setpgid(0, 0);
    dup2(nullFd, 0);
    if (l.stdoutFd >= 0) {
        dup2(l.stdoutFd, 1);
        dup2(nullFd, 2); // a hidden command has nowhere to show errors
    }
    // The program must not inherit our sockets and files.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(l.executable.c_str(), argv, environ);
    const int error = errno;
    if (write(errorFd, &error, sizeof error) < 0) {
    }
    _exit(127);
}

// Starts the program; returns its pid (for a detached one: 0) or -1 when it could not start.
pid_t launch(const Tlaunch& l) {
    std::vector<char*> argv;
    for (const std::string& a : l.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int errorPipe[2];
    if (nullFd < 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        if (nullFd >= 0) ::close(nullFd);
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (!l.detached) execChild(l, argv.data(), nullFd, errorPipe[1]);
        // The intermediate child exits at once and is reaped below, so the program we start
        // belongs to init and never lingers as a zombie of ours.
        const pid_t grandChild = fork();
        if (grandChild == 0) execChild(l, argv.data(), nullFd, errorPipe[1]);
        _exit(grandChild < 0 ? 1 : 0);
    }
    ::close(nullFd);
    ::close(errorPipe[1]);
    int error = 0;
    ssize_t n;
    do {
        n = ::read(errorPipe[0], &error, sizeof error); // returns at exec (0) or failure
    } while (n < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (child < 0) return -1;
    if (l.detached) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return (n == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : -1;
    }
    if (n != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return child;
}

bool startDetached(const std::string& executable, std::vector<std::string> args) {
    Tlaunch l;
    l.executable = executable;
    l.args = std::move(args);
    l.detached = true;
    return launch(l) == 0;
}

// Hands a document, folder or address to the desktop's opener.
bool openWithDesktop(const std::string& target) {
    const std::string opener = findExecutable("xdg-open");
    // A name starting with "-" would be read as an option of the opener.
    const std::string argument = target.starts_with('-') ? "./" + target : target;
    return !opener.empty() && startDetached(opener, {"xdg-open", argument});
}

bool isAddress(const std::string& s) {
    return s.find("://") != std::string::npos || s.starts_with("mailto:");
}

// Moves what the pipe holds into `output` (up to the cap; the rest is read and dropped).
// Returns false once the pipe is closed.
bool drainPipe(int fd, std::string& output) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t room = captureLimit - std::min(captureLimit, output.size());
            output.append(buffer, std::min(room, std::size_t(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0; // 0 is the end of the pipe; EAGAIN means nothing more for now
    }
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// A command whose output is being captured. Whatever way the wait ends (also an exception from
// an event run meanwhile), the process is ended and reaped and the pipe closed.
class TcapturedChild {
public:
    TcapturedChild(pid_t pid, int pipeFd) : pid(pid), pipeFd(pipeFd) {
        ::fcntl(pipeFd, F_SETFL, ::fcntl(pipeFd, F_GETFL) | O_NONBLOCK);
    }
    ~TcapturedChild() {
        if (!reaped) kill();
        ::close(pipeFd);
    }
    TcapturedChild(const TcapturedChild&) = delete;
    TcapturedChild& operator=(const TcapturedChild&) = delete;

    // Waits up to `wait` for output and moves what there is into `output`.
    void read(std::chrono::milliseconds wait, std::string& output) {
        if (!pipeOpen) {
            if (wait.count() > 0) ::poll(nullptr, 0, int(wait.count()));
            return;
        }
        pollfd p{pipeFd, POLLIN, 0};
        ::poll(&p, 1, int(wait.count()));
        pipeOpen = drainPipe(pipeFd, output);
    }
    bool ended() {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD: someone else reaped it, so it has ended too, with an unknown status.
        if (r == pid || (r < 0 && errno == ECHILD)) reaped = true;
        if (r < 0) status = -1;
        return reaped;
    }
    // Ends the command and everything it started (it leads its own process group).
    void kill() {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
    int exitCode() const { return status < 0 ? -1 : exitCodeOf(status); }

private:
    pid_t pid;
    int pipeFd;
    int status = 0;
    bool pipeOpen = true;
    bool reaped = false;
};

} // namespace

std::vector<std::string> commandWords(const std::string& line) {
    return splitCommandLine(line, true);
}

std::vector<std::string> commandArgv(const std::string& line) {
    return splitCommandLine(line, false);
}

bool programCall(const std::string& command, TprogramCall& call) {
    const std::string cmd = trimSet(command, std::string_view(" \t\r\n", 4));
    if (cmd.empty() || cmd == "\"\"") return false;
    std::size_t blank = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < cmd.size() && blank == std::string::npos; ++i) {
        if (cmd[i] == '"')
            quoted = !quoted;
        else if (!quoted && isSpaceOrTab(cmd[i]))
            blank = i;
    }
    const std::string first = cmd.substr(0, blank);
    // An unquoted document name with blanks ("my notes.txt") is one program, unless its first
    // word is a program of its own (commands here rarely carry an extension).
    const bool wholeIsDocument = blank != std::string::npos && cmd[0] != '"' && !extensionOf(cmd).empty() &&
                                 extensionOf(first).empty() && !isProgramName(first);
    if (blank == std::string::npos || wholeIsDocument) {
        call.program = stripQuotes(cmd, "\"");
        call.parameters.clear();
    } else {
        call.program = stripQuotes(first, "\"");
        call.parameters = trimSet(std::string_view(cmd).substr(blank), " \t");
    }
    return !call.program.empty();
}

std::string fillPlaceholders(const std::string& programParameters, const std::string& parameters) {
    const std::vector<std::string> words = commandWords(parameters);
    // Placeholders are found in the original text, so a word that itself holds "%2" is never
    // taken for a placeholder.
    std::vector<std::pair<std::size_t, std::size_t>> slots; // position, word index
    std::size_t next = 0;
    for (char digit = '1'; digit <= '9'; ++digit) {
        const char placeholder[] = {'%', digit, '\0'};
        for (std::size_t at = programParameters.find(placeholder); at != std::string::npos;
             at = programParameters.find(placeholder, at + 2))
            slots.emplace_back(at, next++);
    }
    std::sort(slots.begin(), slots.end());
    std::string out;
    std::size_t done = 0;
    for (const auto& [at, index] : slots) {
        out.append(programParameters, done, at - done);
        if (index < words.size()) out += words[index];
        done = at + 2;
    }
    out.append(programParameters, done);
    for (std::size_t i = next; i < words.size(); ++i)
        (out += ' ') += words[i];
    return out;
}

bool runProgram(const std::string& command, const std::string& parameters, TshowMode) {
    TprogramCall call;
    if (!programCall(command, call)) return false;
    const std::string executable = findExecutable(call.program);
    if (executable.empty()) {
        // A document, a folder or an address: the desktop opens it with its associated program.
        struct stat st;
        if (!isAddress(call.program) && ::stat(call.program.c_str(), &st) != 0) return false;
        return openWithDesktop(call.program);
    }
    std::vector<std::string> args = commandArgv(fillPlaceholders(call.parameters, parameters));
    args.insert(args.begin(), call.program);
    return startDetached(executable, std::move(args));
}

bool startProcess(const std::string& commandLine) {
    std::vector<std::string> args = commandArgv(commandLine);
    if (args.empty()) return false;
    const std::string executable = findExecutable(args[0]);
    return !executable.empty() && startDetached(executable, std::move(args));
}

bool captureOutput(const std::string& commandLine, std::string& output, int& exitCode,
                   double timeoutSeconds) {
    output.clear();
    exitCode = -1;
    Tlaunch l;
    l.args = commandArgv(commandLine);
    if (l.args.empty()) return false;
    l.executable = findExecutable(l.args[0]);
    if (l.executable.empty()) return false;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    l.stdoutFd = pipeFds[1];
    l.ownGroup = true;
    const pid_t pid = launch(l);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return false;
    }
    TcapturedChild child(pid, pipeFds[0]);

    // A child process runs on real time, so the deadline is on the real clock.
    using clock = std::chrono::steady_clock;
    std::optional<clock::time_point> deadline;
    if (timeoutSeconds > 0)
        deadline = clock::now() +
                   std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        auto wait = std::chrono::milliseconds(pumpIntervalMs);
        if (deadline)
            wait = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - clock::now()),
                              std::chrono::milliseconds(0), wait);
        child.read(wait, output);
        if (child.ended()) break;
        if (deadline && clock::now() >= *deadline) {
            child.kill();
            break;
        }
        pumpMessages();
    }
    // What the command wrote before it ended is still in the pipe; a background child of it
    // may keep the pipe open, so take only what is there now.
    child.read(std::chrono::milliseconds(0), output);
    exitCode = child.exitCode();
    return true;
}

int portOwnerPID(int port) {
    return listeningPortOwner(port);
}

std::string processFileName(int pid) {
    return processExecutable(pid);
}

bool openInBrowser(const std::string& url) {
    // $BROWSER may list several commands separated by ":"; the first is the user's choice.
    const char* env = std::getenv("BROWSER");
    const std::string browser = env ? textUpTo(":", env) : std::string();
    const std::string quotedUrl = quoteIfAny(url, " \t");
    if (!browser.empty() && runProgram(browser, quotedUrl)) return true;
    return openWithDesktop(url);
}

} // namespace kiv
