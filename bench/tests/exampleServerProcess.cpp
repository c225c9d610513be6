// The example server as a program: its command line, the line it prints, real clients, and a
// clean end on SIGTERM.

#include "support/spawn.h"
#include "sampleFolder.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kiv {
namespace {

// A started example server: its PID and what it printed on standard output (and error).
struct Tprocess {
    pid_t pid = -1;
    int out = -1;
    std::string printed;

    explicit Tprocess(std::vector<std::string> args) {
        args.insert(args.begin(), EXAMPLE_SERVER);
        out = spawnWithOutput(std::move(args), pid);
    }
    ~Tprocess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }

    // Reads output until it holds a full line or the output ends (at most 5 s); returns the output.
    std::string readLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[512];
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0) break;
            printed.append(chunk, static_cast<size_t>(n));
        }
        return printed;
    }

    // The exit status after a signal or the program's own end, -1 when it did not end in 5 s.
    int waitExit() {
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExampleServerProgram : public testing::Test {
protected:
    // Starts the server on a system-chosen port; the URL it prints is kept in `base`.
    void start() {
        server = std::make_unique<Tprocess>(std::vector<std::string>{"--port", "0", folder.root.string()});
        std::smatch m;
        std::string line = server->readLine();
        ASSERT_TRUE(
            std::regex_search(line, m, std::regex("^listening on (http://127\\.0\\.0\\.1:[1-9][0-9]*/)\n")))
            << line;
        base = m[1];
    }
    int shell(const std::string& command) { return std::system(command.c_str()); }
    std::filesystem::path out(const char* name) const { return folder.root / "sub" / name; }

    TsampleFolder folder;
    std::unique_ptr<Tprocess> server;
    std::string base;
};

TEST_F(ExampleServerProgram, AnswersCurlAndWgetAndEndsOnSigterm) {
    start();
    ASSERT_EQ(
        shell("curl -sf --max-time 10 -r 100-199 -o '" + out("range").string() + "' " + base + "data.bin"),
        0);
    EXPECT_EQ(readFile(out("range")), TsampleFolder::data().substr(100, 100));

    // wget resumes a partial download with a range of the rest.
    folder.write("sub/resumed", TsampleFolder::data().substr(0, 300));
    ASSERT_EQ(
        shell("wget -q -c --tries=1 --timeout=10 -O '" + out("resumed").string() + "' " + base + "data.bin"),
        0);
    EXPECT_EQ(readFile(out("resumed")), TsampleFolder::data());

    EXPECT_NE(shell("curl -sf --max-time 10 -o /dev/null " + base + "sub/"), 0) << "a folder is not served";

    kill(server->pid, SIGTERM);
    EXPECT_EQ(server->waitExit(), 0);
}

TEST_F(ExampleServerProgram, RefusesBadCommandLines) {
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no folder given"},
        {{"/nonexistent-folder-of-kiv"}, "is not a folder"},
        {{"--port", "70000", folder.root.string()}, "the port must be a number"},
        {{"--port"}, "--port needs a value"},
        {{"--verbose", folder.root.string()}, "unknown option --verbose"},
        {{folder.root.string(), folder.root.string()}, "only one folder"},
    };
    for (auto& c : cases) {
        Tprocess p(c.args);
        std::string printed = p.readLine();
        EXPECT_EQ(p.waitExit(), 2) << c.message;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
}

} // namespace
} // namespace kiv
