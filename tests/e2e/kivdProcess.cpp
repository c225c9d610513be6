/*
 * Runs the server program as a child process and talks to it over raw HTTP. The constructor spawns
 * it on a port the system picks, and waitForPort must then find that port in the printed text
 * before a request can be sent. Output gathers in one buffer that grows only when a method reads
 * the pipe, so the waiting loops read as they poll.
 */
#include "kivdProcess.h"

#include "support/rawClient.h"
#include "support/spawn.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kiv {

namespace fs = std::filesystem;

TtempFolder::TtempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kiv-e2e-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so the pattern then holds the real name. On failure
    // root stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) root = pattern;
}

TtempFolder::~TtempFolder() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
}

fs::path TtempFolder::write(const std::string& relative, const std::string& content) const {
    fs::path file = root / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

namespace {

// The process environment with the home, configuration and runtime folders replaced, so that
// each run is a first instance of its own and reads no one's stored options.
std::vector<std::string> environmentWithHome(const fs::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        bool replaced = entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
                        entry.starts_with("XDG_RUNTIME_DIR=");
        if (!replaced) env.emplace_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    env.push_back("XDG_RUNTIME_DIR=" + home.string());
    return env;
}

} // namespace

TkivdProcess::TkivdProcess(const fs::path& home, const fs::path& options,
                           const std::vector<std::string>& args, const TkivdLaunch& launch) {
    std::vector<std::string> argv{
        launch.program.string(), "-i", options.string(), "-c", "listen-on=127.0.0.1", "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environmentWithHome(home);
    env.insert(env.end(), launch.environment.begin(), launch.environment.end());
    out = spawnWithOutput(std::move(argv), pid, &env, launch.workingDirectory.string());
}

TkivdProcess::~TkivdProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
}

void TkivdProcess::readOutput(std::chrono::milliseconds wait) {
    pollfd p{out, POLLIN, 0};
    if (out < 0 || poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    char chunk[4096];
    ssize_t n = read(out, chunk, sizeof chunk);
    if (n > 0) printed.append(chunk, static_cast<size_t>(n));
}

const std::string& TkivdProcess::output() {
    readOutput(std::chrono::milliseconds(0));
    return printed;
}

int TkivdProcess::waitForPort() {
    // The slash after the digits guards against output cut short: a port 8080 read only as far as
    // "80" does not match yet.
    static const std::regex line("KIV listening on http://127\\.0\\.0\\.1:([0-9]+)/");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::smatch m;
    while (!std::regex_search(printed, m, line) && std::chrono::steady_clock::now() < deadline)
        readOutput(std::chrono::milliseconds(50));
    return std::regex_search(printed, m, line) ? std::stoi(m[1]) : 0;
}

int TkivdProcess::terminate() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    return waitExit();
}

int TkivdProcess::waitExit() {
    if (pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The number may be reused once the child is collected, so it is forgotten here: the
            // destructor then sends no signal, and another waitExit gives -1.
            pid = -1;
            readOutput(std::chrono::milliseconds(0));
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Reading while waiting keeps the pipe from filling up, which would block the child in a
        // write and keep it from ending.
        readOutput(std::chrono::milliseconds(10));
        usleep(1000);
    }
    return -1;
}

// The code starts after the nine characters of "HTTP/1.1 " and twelve reach its last digit. A
// shorter line, such as the empty one of a failed exchange, gives 0.
int Treply::status() const {
    // "HTTP/1.1 200 OK": the code is the second word.
    return statusLine.size() >= 12 ? std::atoi(statusLine.c_str() + 9) : 0;
}

std::string Treply::headerValue(const std::string& name) const {
    // The header text starts right after the status line, so its first line matches at "^" and the
    // later ones after a line break.
    std::regex line("(^|\r\n)" + name + ": *([^\r]*)", std::regex::icase);
    std::smatch m;
    return std::regex_search(header, m, line) ? m[2].str() : std::string();
}

Treply exchange(int port, const std::string& request) {
    TrawClient client;
    Treply reply;
    if (!client.connect(static_cast<uint16_t>(port)) || !client.send(request)) return reply;
    std::string all = client.readUntilClose();
    // Without an empty line headerEnd is npos: substr then takes everything as the head, and the
    // body stays empty. A head of one line likewise leaves the header empty.
    size_t headerEnd = all.find("\r\n\r\n");
    std::string head = all.substr(0, headerEnd);
    size_t firstLine = head.find("\r\n");
    reply.statusLine = head.substr(0, firstLine);
    if (firstLine != std::string::npos) reply.header = head.substr(firstLine + 2);
    if (headerEnd != std::string::npos) reply.body = all.substr(headerEnd + 4);
    return reply;
}

std::string getRequest(int port, const std::string& target, const std::string& headers) {
    // Without "Connection: close" an HTTP/1.1 server may keep the connection open, and exchange
    // would go on waiting for its end.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\n" + headers + "\r\n";
}

Treply get(int port, const std::string& target, const std::string& headers) {
    return exchange(port, getRequest(port, target, headers));
}

} // namespace kiv
