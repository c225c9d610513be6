/*
 * Checks how command lines are split and filled in, how programs are started or captured, and how
 * the owner of a listening port is found. The parsing tests are plain tables; the others start
 * real processes with small shell scripts that record their arguments in files. Programs are
 * started without a shell, so several cases pass shell syntax and expect it to arrive unchanged.
 * Detached programs report only through their files, which is why those tests wait for a file and
 * not for an exit code.
 */
#include "util/processes.h"

#include "filesFixture.h"
#include "platform/eventLoop.h"
#include "platform/procInfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;

TEST(CommandLines, WordsKeepQuotesArgvRemovesThem) {
    struct {
        const char* line;
        // `words` keeps the quotes as typed, `argv` is what a program would receive. A quote may
        // open in the middle of a word, and a backslash before a quote makes it an ordinary
        // character that groups nothing.
        std::vector<std::string> words, argv;
    } cases[] = {
        {"a b  c", {"a", "b", "c"}, {"a", "b", "c"}},
        {"  \"my file.txt\" -x", {"\"my file.txt\"", "-x"}, {"my file.txt", "-x"}},
        {"pre\"fix suf\"fix", {"pre\"fix suf\"fix"}, {"prefix suffix"}},
        {"\"\" x", {"\"\"", "x"}, {"", "x"}},
        {"say \\\"hi\\\"", {"say", "\\\"hi\\\""}, {"say", "\"hi\""}},
        {"a \\\"b c", {"a", "\\\"b", "c"}, {"a", "\"b", "c"}},
        {"$(rm -rf x);`y`", {"$(rm", "-rf", "x);`y`"}, {"$(rm", "-rf", "x);`y`"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commandWords(c.line), c.words) << c.line;
        EXPECT_EQ(commandArgv(c.line), c.argv) << c.line;
    }
}

TEST(CommandLines, ProgramAndItsParameters) {
    struct {
        const char* command;
        // False for a command that names no program; then the two texts below are not compared.
        bool ok;
        const char* program;
        const char* parameters;
    } cases[] = {
        {"notepad.exe %1 %2", true, "notepad.exe", "%1 %2"},
        {"  prog %1  ", true, "prog", "%1"},
        {"my notes.txt", true, "my notes.txt", ""},                    // a document name with a blank
        {"\"my prog\" a.txt", true, "my prog", "a.txt"},               // quoted: split as written
        {"ls -l notes.txt", true, "ls", "-l notes.txt"},               // the first word is a program
        {"viewer.sh my notes.txt", true, "viewer.sh", "my notes.txt"}, // the first word has an extension
        {"single", true, "single", ""},
        {"", false, "", ""},
        {"   ", false, "", ""},
        {"\"\"", false, "", ""},
    };
    for (const auto& c : cases) {
        TprogramCall call;
        EXPECT_EQ(programCall(c.command, call), c.ok) << c.command;
        if (!c.ok) continue;
        EXPECT_EQ(call.program, c.program) << c.command;
        EXPECT_EQ(call.parameters, c.parameters) << c.command;
    }
}

TEST(CommandLines, PlaceholdersTakeWordsDigitByDigit) {
    struct {
        // Words that no placeholder used are appended, each after a blank: "%1" with "a b c" gives
        // "a b c", and an empty template with "a b" gives " a b". A placeholder without a word
        // becomes empty, so "%1 %2" with "only" ends in a blank.
        const char* programParameters;
        const char* parameters;
        const char* want;
    } cases[] = {
        {"%1 %2", "a.txt bb.txt", "a.txt bb.txt"},
        {"%1", "a b c", "a b c"},
        {"%2 %1", "a b", "b a"},
        {"-o %1 -i %1", "x y", "-o x -i y"},
        {"%1 \"%2\"", "\"a b\" c", "\"a b\" \"c\""},
        {"%1 %2", "only", "only "},
        {"%1", "%2 b", "%2 b"}, // a word holding a placeholder is not filled again
        {"", "a b", " a b"},
        {"-v", "", "-v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fillPlaceholders(c.programParameters, c.parameters), c.want)
            << c.programParameters << " / " << c.parameters;
}

class Processes : public TtempFolderTest {
protected:
    // A script that writes its arguments, one per line, to `out`.
    std::string recorder(const std::string& name, const std::string& out) {
        // The script writes to a ".part" file and renames it when done, so the final name never
        // shows a half-written list.
        const std::string script = path(name);
        put(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + out + ".part'\nmv '" + out +
                        ".part' '" + out + "'\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }
    // Waits (bounded) for a detached program to leave its file.
    // The child creates the file before it writes the line, so wait for a whole line.
    std::string awaitFile(const std::string& file) {
        std::string text;
        // 500 rounds of 10 ms give about five seconds. After that the last text read is returned,
        // possibly empty, and the caller's comparison fails.
        for (int i = 0; i < 500; ++i) {
            if (exists(file) && (text = read(file)).ends_with('\n')) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }
};

TEST_F(Processes, CaptureCollectsOutputAndExitCode) {
    std::string out;
    int code = 0;
    ASSERT_TRUE(captureOutput("sh -c \"echo hello; echo oops >&2; exit 3\"", out, code, 10));
    // "oops" went to the error output, which is not part of the captured text.
    EXPECT_EQ(out, "hello\n");
    EXPECT_EQ(code, 3);

    ASSERT_TRUE(captureOutput("printf \"%s|\" \"a b\" 'c' $HOME", out, code, 0));
    EXPECT_EQ(out, "a b|'c'|$HOME|"); // no shell: nothing is expanded or re-quoted
    EXPECT_EQ(code, 0);

    // False means that the program could not be started. A program that ran and failed, like the
    // one above with exit code 3, still returns true.
    EXPECT_FALSE(captureOutput("no-such-program-kiv", out, code, 1));
    EXPECT_FALSE(captureOutput(path(""), out, code, 1)); // a folder is no program
    EXPECT_FALSE(captureOutput("", out, code, 1));
}

TEST_F(Processes, CaptureKeepsAtMostOneMebibyte) {
    std::string out;
    int code = -1;
    // 3000000 bytes are far above the limit of 1048576.
    ASSERT_TRUE(captureOutput("head -c 3000000 /dev/zero", out, code, 30));
    EXPECT_EQ(out.size(), 1048576u);
    EXPECT_EQ(code, 0); // the rest was read and dropped, so the writer never blocked
}

TEST_F(Processes, CaptureKillsTheCommandAtTheDeadlineAndPumpsMeanwhile) {
    int pumps = 0;
    setPumpHook([&] { ++pumps; });
    std::string out;
    int code = 0;
    // The inner sleep would keep the pipe open if only the shell were killed.
    const bool started = captureOutput("sh -c \"echo started; sleep 30; echo never\"", out, code, 0.5);
    // The hook refers to the local `pumps`, so it is removed before an assertion could leave the
    // function.
    setPumpHook({});
    ASSERT_TRUE(started);
    EXPECT_EQ(out, "started\n");
    // A command ended by a signal reports 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_GE(pumps, 2);
}

TEST_F(Processes, RunProgramFillsPlaceholdersWithoutAShell) {
    const std::string script = recorder("rec.sh", path("args"));
    ASSERT_TRUE(runProgram(script + " -x %2 %1", "one \"two words\" $(three)"));
    // %2 takes the quoted word whole and it stays one argument; the unused third word is added at
    // the end, with its "$(" untouched.
    EXPECT_EQ(awaitFile(path("args")), "-x\ntwo words\none\n$(three)\n");

    const std::string script2 = recorder("rec2.sh", path("args2"));
    ASSERT_TRUE(startProcess("\"" + script2 + "\" a \"b c\""));
    EXPECT_EQ(awaitFile(path("args2")), "a\nb c\n");

    EXPECT_FALSE(runProgram(""));
    EXPECT_FALSE(runProgram("\"\""));
    EXPECT_FALSE(startProcess("no-such-program-kiv"));
}

TEST_F(Processes, DocumentsAndAddressesGoToTheDesktopOpener) {
    // A stand-in opener first on PATH records what it was asked to open.
    fs::create_directory(path("bin"));
    const std::string opened = path("opened");
    put(path("bin/xdg-open"), "#!/bin/sh\necho \"$1\" >> '" + opened + "'\n");
    ::chmod(path("bin/xdg-open").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    // The old PATH stays behind the new folder, because the scripts still need ordinary commands
    // from it.
    TenvScope pathVar("PATH", path("bin") + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));
    // An empty BROWSER keeps a setting of the surrounding session from being chosen instead of the
    // recording opener.
    TenvScope browser("BROWSER", "");

    put(path("my notes.txt"), "notes");
    const fs::path cwd = fs::current_path();
    // The document is given by a relative name, so it is found only while `dir` is the current
    // folder.
    fs::current_path(dir);
    EXPECT_TRUE(runProgram("my notes.txt"));
    EXPECT_FALSE(runProgram("missing document.txt"));
    fs::current_path(cwd);
    EXPECT_EQ(awaitFile(opened), "my notes.txt\n");

    // The opener appends to its file, so the old line must go, or `awaitFile` would return at once
    // with the previous answer.
    fs::remove(opened);
    EXPECT_TRUE(openInBrowser("http://localhost:8080/a%20b"));
    EXPECT_EQ(awaitFile(opened), "http://localhost:8080/a%20b\n");

    const std::string script = recorder("browser.sh", path("browsed"));
    // BROWSER may list several programs separated by colons, and the first one is taken. This
    // scope ends before the outer `browser`, so the values are undone in reverse order.
    TenvScope chosen("BROWSER", script + ":other");
    EXPECT_TRUE(openInBrowser("http://example.invalid/"));
    EXPECT_EQ(awaitFile(path("browsed")), "http://example.invalid/\n");
}

TEST(PortOwner, FindsTheListeningProcess) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // The port is left at zero, which lets the kernel pick a free one; `getsockname` then tells
    // which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    EXPECT_EQ(portOwnerPID(port), -1); // bound but not listening yet
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_EQ(portOwnerPID(port), ::getpid());
    EXPECT_EQ(processFileName(::getpid()), fs::read_symlink("/proc/self/exe").string());
    ::close(fd);
    // Closing the socket frees the port, so the search must find nobody and not a remembered
    // answer.
    EXPECT_EQ(portOwnerPID(port), -1);
    EXPECT_EQ(processFileName(-1), "");
    EXPECT_EQ(portOwnerPID(0), -1);
}

TEST(PortOwner, ReadsListeningSocketsFromTheKernelTable) {
    // Ports are hexadecimal: 1F90 is 8080 and 0050 is 80. State 0A means listening, so row 1, an
    // established connection on the same port, must not count. Row 3 has the long IPv6 address
    // form, and the garbage row has to be passed over.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4242 1 0 "
        "100 0 0 10 0\n"
        "   1: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 5151 1 0 "
        "20 4 30 10 -1\n"
        "   2: 00000000:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 77 1 0 "
        "100 0 0 10 0\n"
        "   3: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 "
        "00:00000000 00000000  1000        0 99 1\n"
        "   4: garbage\n";
    // The result keeps the order of the table, with the IPv4 and the IPv6 socket both found.
    EXPECT_EQ(listeningInodes(table, 8080), (std::vector<std::uint64_t>{4242, 99}));
    EXPECT_EQ(listeningInodes(table, 80), (std::vector<std::uint64_t>{77}));
    EXPECT_TRUE(listeningInodes(table, 81).empty());
    EXPECT_TRUE(listeningInodes("", 80).empty());
}

} // namespace
} // namespace kiv
