// kivd as a program: its command line, one instance per user with later starts handing their
// command line over, the closing after a signal with the file system kept for the next start,
// automatic saving, the error report and uninstalling.

#include "kivdProcess.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The options a run saved: the options folder's file when there is one, else the user's.
std::string savedOptions(const TtempFolder& t) {
    fs::path inFolder = t.path() / "options/kiv.ini";
    return fileText(fs::exists(inFolder) ? inFolder : t.path() / "home/.config/kiv/kiv.ini");
}

// Polls for `done` for at most five seconds.
template <class F> bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Sends a hand-over text to the running instance's socket, as a later start does.
void handOver(const fs::path& socketPath, const std::string& text) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << socketPath;
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// A copy of kivd in a folder of its own, for runs that write beside the program or remove it.
fs::path copiedProgram(const TtempFolder& t) {
    fs::create_directories(t.path() / "bin");
    fs::path copy = t.path() / "bin/kivd";
    fs::copy_file(KIV_BUILD_DIR "/kivd", copy);
    return copy;
}

TEST(Program, AppliesOptionsFromTheCommandLineAndWaits) {
    TtempFolder t;
    t.write("options/more.ini", "tray-message=from the file\r\n");
    fs::create_directories(t.path() / "elsewhere");
    const auto started = std::chrono::steady_clock::now();
    // "-a" names a file that is not in the start folder, so it is found in the options folder.
    TkivdProcess kivd(t.path() / "home", t.path() / "options",
                      {"-d", "5", "-a", "more.ini", "-c", "only-1-instance=no\\nsave-totals=yes"},
                      {.workingDirectory = t.path() / "elsewhere"});
    ASSERT_NE(kivd.waitForPort(), 0) << kivd.output();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);
    ASSERT_EQ(kivd.terminate(), 0) << kivd.output();
    const std::string saved = savedOptions(t);
    EXPECT_NE(saved.find("\r\nonly-1-instance=no\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nsave-totals=yes\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\ntray-message=from the file\r\n"), std::string::npos) << saved;
}

TEST(Program, RefusesAnOptionWithoutItsValue) {
    TtempFolder t;
    for (const char* option : {"-d", "-a", "-i"}) {
        TkivdProcess kivd(t.path() / "home", t.path() / "options", {option});
        EXPECT_EQ(kivd.waitExit(), 2) << option;
        EXPECT_NE(kivd.output().find("missing parameter needed"), std::string::npos) << kivd.output();
    }
    TkivdProcess unknown(t.path() / "home", t.path() / "options", {"-x"});
    EXPECT_EQ(unknown.waitExit(), 2);
    EXPECT_NE(unknown.output().find("unknown option -x"), std::string::npos) << unknown.output();
    TkivdProcess missingFile(t.path() / "home", t.path() / "options", {"-a", "nowhere.ini"});
    EXPECT_EQ(missingFile.waitExit(), 2);
    EXPECT_NE(missingFile.output().find("options file not found: nowhere.ini"), std::string::npos)
        << missingFile.output();
}

TEST(Program, PrintsItsVersionAndHelp) {
    EXPECT_EQ(commandOutput(KIV_BUILD_DIR "/kivd --version"), "kivd 2.3 beta (build 259)\n");
    EXPECT_NE(commandOutput(KIV_BUILD_DIR "/kivd --help").find("--no-single-instance"), std::string::npos);
}

// A session that ends by a signal keeps its unsaved file system in "~temp.vfs", which the next
// start restores.
class SavedSession : public testing::Test {
protected:
    void SetUp() override {
        t.write("share/a.txt", "kept");
        TkivdProcess first(t.path() / "home", t.path() / "options", {(t.path() / "share").string()});
        ASSERT_NE(first.waitForPort(), 0) << first.output();
        ASSERT_EQ(first.terminate(), 0) << first.output();
        ASSERT_TRUE(fs::exists(shutdownCopy())) << first.output();
    }
    fs::path shutdownCopy() const { return t.path() / "options/~temp.vfs"; }
    TtempFolder t;
};

TEST_F(SavedSession, IsRestoredByTheNextStart) {
    TkivdProcess second(t.path() / "home", t.path() / "options", {});
    int port = second.waitForPort();
    ASSERT_NE(port, 0) << second.output();
    Treply r = get(port, "/share/a.txt");
    EXPECT_EQ(r.status(), 200) << second.output();
    EXPECT_EQ(r.body, "kept");
}

// Only the backup of the file given is left: the start takes it, as a load offers it.
TEST_F(SavedSession, AFileSystemWithOnlyItsBackupLeftStarts) {
    fs::rename(shutdownCopy(), t.path() / "site.vfs.bak");
    TkivdProcess second(t.path() / "home", t.path() / "options", {(t.path() / "site.vfs").string()});
    int port = second.waitForPort();
    ASSERT_NE(port, 0) << second.output();
    EXPECT_EQ(get(port, "/share/a.txt").body, "kept") << second.output();
}

// The first instance runs with only-1-instance stored; later starts in another folder hand
// their command lines over.
class OneInstance : public SavedSession {
protected:
    void SetUp() override {
        SavedSession::SetUp();
        t.write("options/kiv.ini", "KIV 2.3 beta - Build #259\r\nonly-1-instance=yes\r\n");
        t.write("start/one.txt", "one");
        t.write("start/sub/two.txt", "two");
        fs::rename(shutdownCopy(), t.path() / "start/site.VFS");
        first = std::make_unique<TkivdProcess>(t.path() / "home", t.path() / "options",
                                               std::vector<std::string>{});
        port = first->waitForPort();
        ASSERT_NE(port, 0) << first->output();
    }
    // A later start from the folder "start".
    int later(const std::vector<std::string>& args) {
        TkivdProcess kivd(t.path() / "home", t.path() / "options", args,
                          {.workingDirectory = t.path() / "start"});
        int code = kivd.waitExit();
        EXPECT_EQ(kivd.output().find("listening"), std::string::npos) << kivd.output();
        return code;
    }
    std::unique_ptr<TkivdProcess> first;
    int port = 0;
};

TEST_F(OneInstance, LoadsAHandedOverFileSystemAndAddsHandedOverPaths) {
    ASSERT_EQ(later({"site.VFS"}), 0);
    EXPECT_TRUE(eventually([&] { return get(port, "/share/a.txt").status() == 200; })) << first->output();
    ASSERT_EQ(later({"one.txt", "sub"}), 0);
    EXPECT_TRUE(eventually([&] { return get(port, "/one.txt").body == "one"; })) << first->output();
    EXPECT_EQ(get(port, "/sub/two.txt").body, "two");
    // A handed-over option lacking its value is reported; the instance goes on. (kivd itself
    // refuses such a line before handing it over, so the text is sent by hand.)
    handOver(t.path() / "home/kiv.sock", "/\r/usr/bin/kiv\r-d");
    EXPECT_TRUE(
        eventually([&] { return first->output().find("missing parameter needed") != std::string::npos; }));
    EXPECT_EQ(get(port, "/one.txt").status(), 200);
}

// A tree changed since its last save is not replaced unasked; the log says why nothing was loaded.
TEST_F(OneInstance, AHandedOverFileSystemDoesNotReplaceAnUnsavedOne) {
    ASSERT_EQ(later({"one.txt"}), 0);
    EXPECT_TRUE(eventually([&] { return get(port, "/one.txt").body == "one"; })) << first->output();
    ASSERT_EQ(later({"site.VFS"}), 0);
    EXPECT_TRUE(eventually([&] { return first->output().find("Not loaded: ") != std::string::npos; }))
        << first->output();
    EXPECT_EQ(get(port, "/one.txt").body, "one");
}

// Switched off and on by later starts, the server listens again on the port of this run, and
// says so.
TEST_F(OneInstance, ListensAgainOnItsPortWhenSwitchedBackOn) {
    ASSERT_EQ(later({"-c", "active=no"}), 0);
    EXPECT_TRUE(eventually([&] { return get(port, "/").status() == 0; })) << first->output();
    ASSERT_EQ(later({"-c", "active=yes"}), 0);
    EXPECT_TRUE(eventually([&] { return get(port, "/").status() == 200; })) << first->output();
    const std::string& said = first->output();
    const std::string line = ":" + std::to_string(port) + "/\n";
    EXPECT_NE(said.find(line, said.find(line) + 1), std::string::npos) << "a second listening line:\n"
                                                                       << said;
}

TEST_F(OneInstance, ClosesWhenALaterStartSaysQuit) {
    ASSERT_EQ(later({"-q"}), 0);
    EXPECT_EQ(first->waitExit(), 0) << first->output();
}

TEST_F(OneInstance, RunsASecondInstanceWhenAskedTo) {
    TkivdProcess second(t.path() / "home", t.path() / "options", {"--no-single-instance"});
    EXPECT_NE(second.waitForPort(), 0) << second.output();
    TkivdProcess third(t.path() / "home", t.path() / "options", {},
                       {.environment = {"KIV_NO_SINGLE_INSTANCE=1"}});
    EXPECT_NE(third.waitForPort(), 0) << third.output();
}

TEST(Program, SavesTheFileSystemAndTheOptionsAutomatically) {
    TtempFolder t;
    t.write("share/a.txt", "a");
    const fs::path site = t.path() / "site.vfs";
    TkivdProcess kivd(t.path() / "home", t.path() / "options",
                      {"-c",
                       "reload-on-startup=no\\nlast-file-open=" + site.string() +
                           "\\nauto-save-vfs-every=1\\nauto-save-cfg-every=1",
                       (t.path() / "share").string()});
    ASSERT_NE(kivd.waitForPort(), 0) << kivd.output();
    EXPECT_TRUE(eventually([&] { return fs::exists(site); })) << kivd.output();
    EXPECT_TRUE(
        eventually([&] { return savedOptions(t).find("auto-save-vfs-every=1") != std::string::npos; }));
}

class ErrorReport : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(ErrorReport, IsWrittenBesideTheProgram) {
    TtempFolder t;
    const auto [fault, message] = GetParam();
    TkivdProcess kivd(t.path() / "home", t.path() / "options", {},
                      {.program = copiedProgram(t), .environment = {std::string("KIV_TEST_FAULT=") + fault}});
    EXPECT_EQ(kivd.waitExit(), 1) << kivd.output();
    const std::string report = fileText(t.path() / "bin/ExceptionsLog.txt");
    for (const std::string& part :
         {std::string("############# ERROR ON: "), (t.path() / "bin/kivd").string() + "\n",
          std::string(message) + "\nKIV 2.3 beta (259)\n" + std::string(64, '-'),
          std::string("Stack list, generated "), std::string("System   : Linux "), std::string("Processor: "),
          std::string("Memory   : "), std::string("Product Versions"), std::string("### END LOG\n\n\n")})
        EXPECT_NE(report.find(part), std::string::npos) << part << " in\n" << report;
    EXPECT_NE(kivd.output().find(message), std::string::npos) << kivd.output();
}

INSTANTIATE_TEST_SUITE_P(Faults, ErrorReport,
                         testing::Values(std::pair("exception", "forced fault for testing"),
                                         std::pair("crash", "Fatal signal SIGSEGV (invalid memory access)")));

TEST(Program, UninstallRemovesSettingsEntriesAndTheProgram) {
    TtempFolder t;
    const fs::path program = copiedProgram(t);
    t.write("options/kiv.ini", "KIV 2.3 beta - Build #259\r\nonly-1-instance=yes\r\n");
    const fs::path entry = t.write("home/.local/share/applications/kiv.desktop", "[Desktop Entry]\n");
    const fs::path autostart = t.write("home/.config/autostart/kiv.desktop", "[Desktop Entry]\n");
    TkivdProcess kivd(t.path() / "home", t.path() / "options", {"-u"}, {.program = program});
    EXPECT_EQ(kivd.waitExit(), 0) << kivd.output();
    EXPECT_FALSE(fs::exists(t.path() / "options/kiv.ini"));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_TRUE(eventually([&] { return !fs::exists(program); }));
}

} // namespace
} // namespace kiv
