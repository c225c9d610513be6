/*
 * Tests uploads from the posted form to the file on disk, the recorded result and the event
 * scripts. Most tests send a complete form through the fixture and compare the folder, the results
 * vector and the names of the scripts that ran. PartialUpload instead stops in the middle of a
 * file, to see what a broken connection or a full disk leaves behind. Tests that loop over cases
 * clear the results and remove the files they made, so that one round does not affect the next.
 * The last test calls the naming functions directly, without a server.
 */
#include "handling/uploads.h"

#include "httpserver/httpConn.h"
#include "options/settings.h"
#include "scripting/templates.h"
#include "support/waitFor.h"
#include "uploadsFixture.h"
#include "vfs/file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace kiv {

namespace fs = std::filesystem;

using Uploads = RequestServer;

// The scripts run part by part: the name is asked for and the completion reported before the next
// part begins. A result's size is the number of content bytes, without the multipart framing.
TEST_F(Uploads, WritesEveryPartAndAnswersWithTheResultsPage) {
    std::string reply = upload("/share/", {{"new.bin", std::string(70000, 'x')}, {"two.txt", "2"}});
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 200);
    EXPECT_NE(replyBody(reply).find("new.bin"), std::string::npos);
    EXPECT_EQ(readFile(dir / "new.bin"), std::string(70000, 'x'));
    EXPECT_EQ(readFile(dir / "two.txt"), "2");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].fileName, "new.bin");
    EXPECT_EQ(results[0].reason, "");
    EXPECT_EQ(results[0].size, 70000);
    EXPECT_GE(results[0].speed, 0);
    EXPECT_EQ(results[1].size, 1);
    using names = std::vector<std::string>;
    EXPECT_EQ(ran("upload"), (names{"upload name", "upload completed", "upload name", "upload completed"}));
}

// The owner's template may lack the upload pages: the visitor still gets an answer.
TEST_F(Uploads, ATemplateWithoutTheUploadPagesStillAnswers) {
    // This template has just a folder page and a "not found" section. The upload is still stored
    // and answered with the folder page, while the two form addresses give 404.
    setMainTemplateText("[]\nthe folder %folder%\n[not found]\nnothing here");
    std::string reply = upload("/share/", {{"new.txt", "n"}});
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 200);
    EXPECT_EQ(replyBody(reply), "the folder /share/");
    EXPECT_EQ(readFile(dir / "new.txt"), "n");
    for (const char* form : {"/share/~upload", "/share/~upload+progress"}) {
        reply = get(form);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << form << ": " << reply.substr(0, 200);
        EXPECT_EQ(replyBody(reply), "nothing here") << form;
    }
}

// With numbering on, the existing a.txt keeps "alpha" and the uploads go to "a (1).txt" and "a
// (2).txt"; the result carries the name really used. With it off, b.txt is overwritten.
TEST_F(Uploads, NumbersTakenNamesOrOverwritesThem) {
    settings().numberFilesOnUpload = true;
    upload("/share/", {{"a.txt", "first"}});
    upload("/share/", {{"a.txt", "second"}});
    EXPECT_EQ(readFile(dir / "a.txt"), "alpha");
    EXPECT_EQ(readFile(dir / "a (1).txt"), "first");
    EXPECT_EQ(readFile(dir / "a (2).txt"), "second");
    EXPECT_EQ(results.back().fileName, "a (2).txt");

    settings().numberFilesOnUpload = false;
    upload("/share/", {{"b.txt", "over"}});
    EXPECT_EQ(readFile(dir / "b.txt"), "over");
    EXPECT_FALSE(fs::exists(dir / "b (1).txt"));
}

// A refused part gives a reason and a size of -1, and the part after it in the same form is still
// written. The upper-case name shows that letter case does not get round the filter.
TEST_F(Uploads, RefusesNamesOfTheDefaultFilterAndGoesOnWithTheNextPart) {
    const char* refused[] = {"index.html",   "descript.ion", "x.md5", "kiv.ini",
                             "KIV.DIFF.TPL", "default.htm",  "."};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        results.clear();
        upload("/share/", {{name, "data"}, {"fine.txt", "ok"}});
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0].reason, "File name or extension forbidden");
        EXPECT_EQ(results[0].size, -1);
        // Not exists(), because "." names the folder itself, which does exist.
        EXPECT_FALSE(fs::is_regular_file(dir / name));
        EXPECT_EQ(results[1].reason, "");
        fs::remove(dir / "fine.txt");
    }
    // The scripts are not cleared between rounds, so the total is one failure for each refused
    // name, 7 in all.
    EXPECT_EQ(ran("upload f").size(), std::size(refused));
}

TEST_F(Uploads, TheFolderFilterDecidesWhenSet) {
    share->uploadFilterMask = "*.jpg";
    upload("/share/", {{"x.jpg", "j"}, {"x.png", "p"}, {"index.jpg", "i"}});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].reason, "");
    EXPECT_EQ(results[1].reason, "File name or extension forbidden");
    EXPECT_EQ(results[2].reason, "") << "the folder's filter replaces the default one";
    EXPECT_TRUE(fs::exists(dir / "x.jpg"));
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

// The mask is set on the shared folder and the upload goes to a subfolder that exists just on
// disk, so the filter has to come from the folder above.
TEST_F(Uploads, ASubfolderOfARealFolderTakesTheRealFolderFilter) {
    share->uploadFilterMask = "*.jpg";
    upload("/share/sub/", {{"y.jpg", "j"}, {"y.png", "p"}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].reason, "");
    EXPECT_EQ(results[1].reason, "File name or extension forbidden");
    EXPECT_TRUE(fs::exists(dir / "sub" / "y.jpg"));
}

// Three different obstacles: a folder with the upload right but no place on disk, a path that
// leads nowhere, and a file instead of a folder. A result is still recorded under the name that
// was sent.
TEST_F(Uploads, RefusesFoldersThatCannotTakeFiles) {
    struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"/virtual/", "Not allowed"},
        {"/nowhere/", "Folder not found"},
        {"/share/a.txt", "Not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        results.clear();
        upload(c.path, {{"v.txt", "v"}});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].reason, c.reason);
        EXPECT_EQ(results[0].fileName, "v.txt");
        EXPECT_EQ(results[0].size, -1);
    }
    EXPECT_EQ(ran("upload"), std::vector<std::string>(std::size(cases), "upload failed"))
        << "no name is asked for a folder that takes nothing";
    EXPECT_FALSE(fs::exists(dir / "v.txt"));
}

TEST_F(Uploads, RefusesAFormSentFromAnotherSite) {
    const std::string body = multipart({{"planted.html", "x"}});
    std::string request = postHeader("/share/", multipartType(), body.size());
    // The header ends in an empty line; inserting before its last two characters adds one more
    // header line. The body and its announced length stay as they were.
    request.insert(request.size() - 2, "Origin: http://evil.example\r\n");
    send(request + body);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].reason, "Not allowed");
    EXPECT_FALSE(fs::exists(dir / "planted.html"));
}

TEST_F(Uploads, RefusesAFolderWithoutTheUploadRight) {
    // Takes back the right that the fixture granted to anyone.
    share->accounts[actUpload].clear();
    upload("/share/", {{"v.txt", "v"}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].reason, "Not allowed");
    EXPECT_FALSE(fs::exists(dir / "v.txt"));
}

// The limit is in force before the request arrives, unlike in RunningShortOfDiskMidFileAbandonsIt,
// where it is raised halfway through a file.
TEST_F(Uploads, StopsAtTheMinimumDiskSpace) {
    settings().minDiskSpace = int64_t(1) << 40; // a petabyte more than any test disk has free
    upload("/share/", {{"big.bin", "data"}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].reason, "Minimum disk space reached");
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
}

// Sends the header and the beginning of one file part, and waits until the file holds `sent`.
class PartialUpload : public RequestServer {
protected:
    // The announced length covers 100000 further bytes that are not sent, so the server stays in
    // the middle of the part. The text in sent must not occur earlier in the body, in the part's
    // header, because the cut is made after its first occurrence. The client belongs to the
    // fixture.
    TrawClient& begin(const std::string& name, const std::string& sent) {
        std::string body = multipart({{name, sent + std::string(100000, 'z')}});
        TrawClient& c = client();
        std::string start = body.substr(0, body.find(sent) + sent.size());
        EXPECT_TRUE(c.send(postHeader("/share/", multipartType(), body.size()) + start));
        // The multipart step keeps a boundary's length back until it knows what follows.
        EXPECT_TRUE(waitFor(mainLoop(), [&] { return fs::exists(dir / name); }));
        return c;
    }
    // Waits for both lists, since a connection can have left conns while its disconnection is
    // still being finished.
    bool waitClosed() {
        return waitFor(mainLoop(), [this] { return srv.conns.empty() && srv.disconnecting.empty(); });
    }
};

// Deleting wins over renaming. A pattern without the placeholder is appended to the name, one with
// "%name%" in whatever case is filled in, and an empty one leaves the name alone:
// "unfinished-%name%" turns part.bin into unfinished-part.bin.
TEST_F(PartialUpload, AClosedConnectionDeletesOrRenamesThePartialFile) {
    struct {
        bool remove;
        const char* rename;
        const char* left; // the file that remains, "" for none
    } cases[] = {
        {true, ".partial", ""},
        {false, ".partial", "part.bin.partial"},
        {false, "%NAME%.partial", "part.bin.partial"},
        {false, "unfinished-%name%", "unfinished-part.bin"},
        {false, "", "part.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rename) + (c.remove ? " delete" : ""));
        settings().deletePartialUploads = c.remove;
        settings().renamePartialUploads = c.rename;
        TrawClient& client = begin("part.bin", std::string(5000, 'p'));
        client.abort();
        ASSERT_TRUE(waitClosed());
        std::vector<std::string> expected = {"a.txt", "b.txt", "sub"};
        if (*c.left) expected.push_back(c.left);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entriesOf(dir), expected);
        // The loop runs over a list made beforehand, so files can be removed meanwhile. A leftover
        // part.bin would let the next begin() return before its own upload had arrived.
        for (const std::string& name : entriesOf(dir))
            if (name.starts_with("part") || name.starts_with("unfinished")) fs::remove(dir / name);
    }
}

TEST_F(PartialUpload, RunningShortOfDiskMidFileAbandonsIt) {
    settings().deletePartialUploads = true;
    TrawClient& c = begin("fill.bin", std::string(3000, 'f'));
    // Raised once the file has been started, so the check has to happen again while data comes in.
    settings().minDiskSpace = int64_t(1) << 40;
    // Exactly the rest of the body that begin() announced: the filler, the line break and the
    // closing boundary.
    EXPECT_TRUE(c.send(std::string(100000, 'z') + "\r\n--kivTestBoundary--\r\n"));
    ASSERT_TRUE(waitFor(mainLoop(), [this] { return !results.empty(); }));
    EXPECT_EQ(results[0].reason, "Minimum disk space reached");
    EXPECT_EQ(results[0].size, -1);
    EXPECT_FALSE(fs::exists(dir / "fill.bin"));
}

// The answer is trimmed, and it may be a plain name or a full path, provided it ends up inside the
// shared folder. Otherwise, or when it is empty, the name sent by the visitor stands. The path
// with "/../" begins with the folder's own path yet leads out of it, so comparing beginnings would
// not be enough.
TEST_F(Uploads, TheNamingScriptNamesTheFileInsideTheFolderOnly) {
    struct {
        std::string answer;
        const char* written; // relative to the shared folder
    } cases[] = {
        {"b2.txt", "b2.txt"},
        {" renamed.txt\r\n", "renamed.txt"},
        {dir.string() + "/sub/deep.txt", "sub/deep.txt"},
        {"/tmp/escaped.txt", "orig.txt"},
        {"../escaped.txt", "orig.txt"},
        {dir.string() + "/../escaped.txt", "orig.txt"},
        {"", "orig.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        results.clear();
        scriptOutput["upload name"] = c.answer;
        upload("/share/", {{"orig.txt", "o"}});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(readFile(dir / c.written), "o");
        // The result holds the last component: "sub/deep.txt" is reported as "deep.txt".
        EXPECT_EQ(results[0].fileName, fs::path(c.written).filename().string());
        fs::remove(dir / c.written);
    }
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
}

// The name that was sent would pass, so the refusal shows that the filter is applied to the
// script's answer.
TEST_F(Uploads, TheNamingScriptCannotGetPastTheNameFilter) {
    scriptOutput["upload name"] = "index.html";
    upload("/share/", {{"page.txt", "o"}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].reason, "File name or extension forbidden");
    EXPECT_FALSE(fs::exists(dir / "index.html"));
}

// The number goes before the last extension, and a leading dot does not start one: ".profile"
// becomes ".profile (1)". "r.tar (1).gz" is taken, hence 2. README is not in the folder and still
// gets 1, so the caller must first decide that a number is needed.
TEST(UploadNames, NumberedPathsAndPartialNames) {
    fs::path d = fs::temp_directory_path() / ("kiv-upload-names-" + std::to_string(getpid()));
    fs::create_directories(d);
    std::ofstream(d / "r.tar.gz") << "x";
    std::ofstream(d / "r.tar (1).gz") << "x";
    EXPECT_EQ(numberedUploadPath(d.string(), "r.tar.gz"), (d / "r.tar (2).gz").string());
    EXPECT_EQ(numberedUploadPath(d.string(), "README"), (d / "README (1)").string());
    EXPECT_EQ(numberedUploadPath(d.string(), ".profile"), (d / ".profile (1)").string());
    fs::remove_all(d);

    EXPECT_EQ(partialUploadName("/u/x.bin", ".part"), "/u/x.bin.part");
    // Both placeholders are replaced by the file name alone; the folder part of the path stays in
    // front.
    EXPECT_EQ(partialUploadName("/u/x.bin", "%name%-%Name%"), "/u/x.bin-x.bin");
}

} // namespace kiv
