// kivd taking files from curl: a folder where anyone may upload and delete, given to kivd as a
// saved file system, driven by curl's multipart upload and form posts and read back with tar.

#include "kivdProcess.h"
#include "vfs/file.h"
#include "vfs/permissions.h"
#include "vfs/tree.h"
#include "vfs/vfsFile.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <thread>

namespace kiv {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error. The wait for the access log
// relies on this, as the log may not exist at the first look.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Uploads : public testing::Test {
protected:
    static void SetUpTestSuite() {
        temp = std::make_unique<TtempFolder>();
        const TtempFolder& t = *temp;
        t.write("drop/keep.txt", "keep");
        t.write("drop/old.txt", "old");
        t.write("drop/old.txt.md5", "d41d8cd98f00b204e9800998ecf8427e");
        fs::create_directories(t.path() / "options");
        fs::create_directories(t.path() / "home");
        // The tree is global to the test program, so it is emptied before the folder is added, and
        // again once saved. The drop reference points into it and must not be used after that
        // second reset.
        vfs().reset();
        Tfile& drop = rootNode()->addChild(createFile((t.path() / "drop").string()))->file();
        // The rights have to be set before vfsToBytes, since the saved bytes are what kivd
        // receives.
        setNodeAccounts(drop, actUpload, {anyoneName});
        setNodeAccounts(drop, actDelete, {anyoneName});
        const fs::path saved = t.write("shared.vfs", vfsToBytes());
        vfs().reset();
        TkivdLaunch launch;
        // Moves the user's data folder into the temporary one, so deleted files land in data/Trash
        // there and not in the trash of whoever runs the tests.
        launch.environment = {"XDG_DATA_HOME=" + (t.path() / "data").string()};
        // An access log that names the files each request uploaded.
        const std::string log =
            "log-file-name=" + (t.path() / "access.log").string() + "\\nlog-apache-format=%m %z";
        kivd = std::make_unique<TkivdProcess>(t.path() / "home", t.path() / "options",
                                              std::vector<std::string>{"-c", log, saved.string()}, launch);
        port = kivd->waitForPort();
    }
    static void TearDownTestSuite() {
        kivd.reset();
        temp.reset();
    }
    void SetUp() override { ASSERT_NE(port, 0) << "kivd did not start:\n" << kivd->output(); }

    // Unlike the helper of the same name in the Requests fixture, this one adds the shell quotes,
    // which keep "?" and "&" in a target from being read by the shell.
    static std::string url(const std::string& target) {
        return "'http://127.0.0.1:" + std::to_string(port) + target + "'";
    }
    static fs::path drop() { return temp->path() / "drop"; }

    static std::unique_ptr<TtempFolder> temp;
    static std::unique_ptr<TkivdProcess> kivd;
    static int port;
};

std::unique_ptr<TtempFolder> Uploads::temp;
std::unique_ptr<TkivdProcess> Uploads::kivd;
int Uploads::port = 0;

TEST_F(Uploads, CurlUploadsFilesAndGetsTheResults) {
    const std::string big(300000, 'u');
    const fs::path local = temp->write("local/up load.bin", big);
    const fs::path page = temp->path() / "results.html";
    // Sends the same file twice and a third time under the name index.html. The second copy is
    // stored as "up load (1).bin" and the third is refused, yet the reply is 200: the outcome of
    // each file is in the results page.
    std::string code = commandOutput("curl -s -o '" + page.string() + "' -w '%{http_code}' -F 'f1=@" +
                                     local.string() + "' -F 'f2=@" + local.string() + "' -F 'f3=@" +
                                     local.string() + ";filename=index.html' " + url("/drop/"));
    EXPECT_EQ(code, "200");
    EXPECT_EQ(contentOf(drop() / "up load.bin"), big);
    EXPECT_EQ(contentOf(drop() / "up load (1).bin"), big);
    EXPECT_FALSE(fs::exists(drop() / "index.html"));
    const std::string results = contentOf(page);
    EXPECT_NE(results.find("up load (1).bin"), std::string::npos) << results;
    EXPECT_NE(results.find("File name or extension forbidden"), std::string::npos) << results;
    // The line is written as the reply leaves, which curl may see first.
    const std::string line = "POST up load.bin|up load (1).bin\r\n";
    std::string log;
    // Looks up to 100 times with 20 ms between looks, so it gives up after about 2 seconds. The
    // log text starts empty, which guarantees a first read, and that read does not wait.
    for (int i = 0; i < 100 && log.find(line) == std::string::npos; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log = contentOf(temp->path() / "access.log");
    }
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(Uploads, ASelectionComesBackAsATarArchive) {
    // "..%2Fshared.vfs" decodes to "../shared.vfs", a file that really exists next to the drop
    // folder. Only keep.txt may come back, so a selection cannot climb out of its folder.
    std::string names = commandOutput("curl -s -d 'selection=keep.txt&selection=..%2Fshared.vfs' " +
                                      url("/drop/?mode=archive") + " | tar --warning=no-alone-zero-block -t");
    EXPECT_EQ(names, "keep.txt\n");
    std::string header =
        commandOutput("curl -s -o /dev/null -D - -d 'selection=keep.txt' " + url("/drop/?mode=archive"));
    EXPECT_NE(header.find("Content-Disposition: filename=\"drop.selection.tar\";"), std::string::npos)
        << header;
}

// Only old.txt is selected, but its .md5 companion has to leave the folder with it and reach the
// trash too.
TEST_F(Uploads, DeletedItemsGoToTheTrashWithTheirFingerprints) {
    std::string code = commandOutput(
        "curl -s -o /dev/null -w '%{http_code}' -d 'action=delete&selection=old.txt' " + url("/drop/"));
    EXPECT_EQ(code, "200");
    EXPECT_FALSE(fs::exists(drop() / "old.txt"));
    EXPECT_FALSE(fs::exists(drop() / "old.txt.md5"));
    const fs::path trash = temp->path() / "data" / "Trash";
    EXPECT_EQ(contentOf(trash / "files" / "old.txt"), "old");
    EXPECT_TRUE(fs::exists(trash / "files" / "old.txt.md5"));
    // The desktop trash layout keeps the file under "files" and a record of it under "info", with
    // the same name plus ".trashinfo".
    EXPECT_TRUE(fs::exists(trash / "info" / "old.txt.trashinfo"));
    EXPECT_TRUE(fs::exists(drop() / "keep.txt"));
}

} // namespace
} // namespace kiv
