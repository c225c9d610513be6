/*
 * Checks folder, search and selection downloads as tar archives by sending real requests and
 * judging the replies. Status and headers are read from the reply text, while the body goes to GNU
 * tar, so the archive has to satisfy an independent reader. The fixture marks the shared folder
 * archivable before a test body runs, so a test that expects a denial clears that flag or asks for
 * something that leaves no files. The path rules for selections are also checked without a server,
 * by calling the parsing function directly.
 */
#include "handling/archives.h"

#include "support/commandOutput.h"
#include "support/waitFor.h"
#include "uploadsFixture.h"
#include "vfs/file.h"
#include "vfs/tree.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace kiv {

namespace fs = std::filesystem;

namespace {} // namespace

class Archives : public RequestServer {
protected:
    Archives() { share->setFlags(nfArchivable, true); }

    // The names GNU tar lists in the body of `reply`, one per line, sorted: the listing keeps
    // the order the disk gives.
    std::string tarList(const std::string& reply) {
        // Kept beside the shared folder, not in it, so it cannot turn up in a later archive. Each
        // call overwrites it.
        const fs::path file = dir.parent_path() / "got.tar";
        writeFile(file, replyBody(reply));
        // The archive ends with one block of zeros, which GNU tar reads but remarks on.
        std::string names =
            commandOutput("tar --warning=no-alone-zero-block -tf '" + file.string() + "' 2>&1");
        // Because of 2>&1, a complaint from tar becomes one more line here and makes the caller's
        // comparison fail.
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(names.substr(at, end - at));
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const std::string& line : lines)
            sorted += line + "\n";
        return sorted;
    }
    std::string postSelection(const std::string& path, const std::string& body) {
        return post(path, body, "application/x-www-form-urlencoded");
    }
};

TEST_F(Archives, AFolderArchiveListsAndExtractsWithTar) {
    std::string reply = get("/share/~folder.tar?recursive");
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 300);
    EXPECT_EQ(replyHeader(reply, "Content-Type"), "application/x-tar");
    EXPECT_EQ(replyHeader(reply, "Content-Disposition"), "filename=\"share.folder.tar\";");
    EXPECT_EQ(tarList(reply), "share/a.txt\nshare/b.txt\nshare/sub/c.txt\n");

    // The extraction reads the got.tar that the tarList call above left behind, so it has to come
    // after it.
    const fs::path out = dir.parent_path() / "out";
    fs::create_directories(out);
    // Empty output means that tar had nothing to complain about while extracting.
    EXPECT_EQ(commandOutput("tar --warning=no-alone-zero-block -xf '" +
                            (dir.parent_path() / "got.tar").string() + "' -C '" + out.string() + "' 2>&1"),
              "");
    EXPECT_EQ(readFile(out / "share" / "a.txt"), "alpha");
    EXPECT_EQ(readFile(out / "share" / "sub" / "c.txt"), "charlie");
}

// Without `recursive`, c.txt in the subfolder stays out. Names start at the folder asked for, so
// the archive of sub holds sub/c.txt and not share/sub/c.txt. A value of 0 for `nofolders` acts as
// if the option were absent.
TEST_F(Archives, ListingOptionsShapeTheNames) {
    EXPECT_EQ(tarList(get("/share/~folder.tar")), "share/a.txt\nshare/b.txt\n");
    EXPECT_EQ(tarList(get("/share/~folder.tar?recursive&nofolders=1")), "a.txt\nb.txt\nc.txt\n");
    EXPECT_EQ(tarList(get("/share/~folder.tar?recursive&nofolders=0")),
              "share/a.txt\nshare/b.txt\nshare/sub/c.txt\n");
    EXPECT_EQ(tarList(get("/share/~folder.tar?search=b*")), "share/b.txt\n");
    EXPECT_EQ(tarList(get("/share/sub/~folder.tar")), "sub/c.txt\n");
}

TEST_F(Archives, TheNameSaysWhatWasArchived) {
    // The 21 is the length of the posted body, 10 for "selection=" plus 11 for "share/a.txt", and
    // has to change with it.
    struct {
        std::string request;
        const char* name;
    } cases[] = {
        {"GET /~folder.tar?recursive HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         "home.folder.tar"},
        {"GET /?mode=archive&search=a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
         "home.search.tar"},
        {postHeader("/?mode=archive", "application/x-www-form-urlencoded", 21) + "selection=share/a.txt",
         "home.selection.tar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = send(c.request);
        EXPECT_EQ(replyHeader(reply, "Content-Disposition"), std::string("filename=\"") + c.name + "\";")
            << reply.substr(0, 400);
    }
    // Member names of a selection are relative to the folder posted to, here the root, so "share/"
    // stays in front.
    EXPECT_EQ(tarList(send(cases[2].request)), "share/a.txt\n");
}

TEST_F(Archives, TheNamingScriptGetsTheProposalAndMayReplaceIt) {
    // The blank in front and the line break behind must be trimmed, or they would end up in the
    // header.
    scriptOutput["archive name"] = " mine.tar\r\n";
    std::string reply = postSelection("/share/?mode=archive", "selection=a.txt");
    EXPECT_EQ(replyHeader(reply, "Content-Disposition"), "filename=\"mine.tar\";");
    // Other events may be recorded too, so the run is looked up by its event name.
    const TscriptRun* run = nullptr;
    for (const TscriptRun& r : scripts)
        if (r.event == "archive name") run = &r;
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->symbols,
              (TeventSymbols{{"%archive-name%", "share.selection.tar"}, {"%mode%", "selection"}}));
}

TEST_F(Archives, ASelectionTakesFilesAndFoldersAndSkipsPathsThatClimbOut) {
    // A real file outside the share: had a climbing path been followed, it would show up in the
    // archive.
    writeFile(dir.parent_path() / "secret", "top secret");
    // Decoded, the first three selections are ..\secret, ../secret and sub/../../secret, and all
    // are dropped. The fourth is a.txt#x, which loses everything from the "#" on, and the folder
    // sub/ contributes the file inside it.
    std::string reply =
        postSelection("/share/?mode=archive", "selection=..%5Csecret&selection=../secret&selection=sub/"
                                              "..%2F..%2Fsecret&selection=a.txt%23x&selection=sub/");
    EXPECT_EQ(tarList(reply), "a.txt\nsub/c.txt\n");
}

TEST_F(Archives, NothingToArchiveIsDenied) {
    const std::string requests[] = {
        postHeader("/share/?mode=archive", "application/x-www-form-urlencoded", 20) + "selection=..%5Csecret",
        "GET /virtual/~folder.tar HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        // Folders are not archived as entries: the root alone holds only folders.
        "GET /~folder.tar HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
    };
    // With the flag set, the refusal for this folder comes from its lack of files and not from a
    // missing permission to archive.
    virtualFolder->setFlags(nfArchivable, true);
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        std::string reply = send(request);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << reply.substr(0, 200);
        EXPECT_NE(replyBody(reply).find("There is no file you are allowed to download"), std::string::npos);
        EXPECT_EQ(replyHeader(reply, "Content-Disposition"), "");
    }
}

TEST_F(Archives, AFolderThatIsNotArchivableIsDenied) {
    share->setFlags(nfArchivable, false);
    // Cleared on the root as well, so that neither the share nor the folder above it allows
    // archiving.
    rootNode()->file().setFlags(nfArchivable, false);
    std::string reply = get("/share/~folder.tar");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << reply.substr(0, 200);
    EXPECT_EQ(replyHeader(reply, "Content-Type").find("x-tar"), std::string::npos);
}

TEST_F(Archives, ACompletedArchiveCountsEveryFile) {
    get("/share/~folder.tar");
    // The client can have the whole reply before the server has counted it, so the main loop runs
    // until both files appear. The counts are kept by disk path, not by URL.
    ASSERT_TRUE(waitFor(mainLoop(), [this] { return vfs().downloadsByPath.size() == 2; }));
    EXPECT_EQ(vfs().downloadsByPath[(dir / "a.txt").string()], 1);
    EXPECT_EQ(vfs().downloadsByPath[(dir / "b.txt").string()], 1);
}

TEST_F(Archives, AHeadAnnouncesTheArchiveAndSendsNothing) {
    const std::string head =
        send("HEAD /share/~folder.tar HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head.substr(0, 300);
    EXPECT_EQ(replyBody(head), "");
    // Gives a count that arrives late the time to show up before the map is checked.
    runFor(mainLoop(), std::chrono::milliseconds(100));
    EXPECT_TRUE(vfs().downloadsByPath.empty()) << "a HEAD downloads nothing";
    // This GET has to follow the check above, since it downloads the files itself.
    EXPECT_EQ(replyHeader(head, "Content-Length"),
              std::to_string(replyBody(get("/share/~folder.tar")).size()));
}

TEST_F(Archives, ARangeHoldsUnlessTheResumeNamesAVersion) {
    // Ends after the Range line without the closing blank line, so that each send below can add a
    // header or finish the request.
    const std::string request = "GET /share/~folder.tar HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Range: bytes=512-1023\r\n";
    EXPECT_TRUE(send(request + "\r\n").starts_with("HTTP/1.1 206"));
    // If-Range makes the range depend on the client's copy being current. With this date the
    // server sends the whole archive instead of a part.
    const std::string whole = send(request + "If-Range: Tue, 01 Jan 2019 00:00:00 GMT\r\n\r\n");
    EXPECT_TRUE(whole.starts_with("HTTP/1.1 200")) << whole.substr(0, 200);
    EXPECT_EQ(replyBody(whole), replyBody(get("/share/~folder.tar")));
}

TEST_F(Archives, NamesOnDiskCannotBreakTheReplyOrTheExtraction) {
    fs::create_directories(dir / "q\"x\r\nX-Injected: 1");
    writeFile(dir / "q\"x\r\nX-Injected: 1" / "in.txt", "in");
    std::string reply = get("/share/q%22x%0D%0AX-Injected%3A%201/~folder.tar");
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 300);
    EXPECT_EQ(replyHeader(reply, "X-Injected"), "");
    const std::string disposition = replyHeader(reply, "Content-Disposition");
    // The value ends in a quote and a semicolon, so the first quote after the opening one must sit
    // at size - 2. An unescaped quote from the folder name would be found earlier.
    EXPECT_EQ(disposition.find('"', std::string("filename=\"").size()), disposition.size() - 2)
        << disposition;

    // Backslashes are written as "/" in the archive: this name would climb out.
    writeFile(dir / "..\\..\\evil.txt", "evil");
    writeFile(dir / "in\\side.txt", "inside");
    // The climbing name is left out, not renamed, while in\side.txt becomes in/side.txt. The
    // folder made above is missing because the listing is not recursive.
    EXPECT_EQ(tarList(get("/share/~folder.tar")), "share/a.txt\nshare/b.txt\nshare/in/side.txt\n");
}

// The selections decode to /a.txt and sub//c.txt: the leading slash goes and the doubled one
// becomes single.
TEST_F(Archives, SelectedPathsBecomeRelativeMemberNames) {
    EXPECT_EQ(tarList(postSelection("/share/?mode=archive", "selection=%2Fa.txt&selection=sub%2F%2Fc.txt")),
              "a.txt\nsub/c.txt\n");
}

// An empty result means the path is refused. A part made of dots alone is enough for that, even
// three of them, but "..x" is an ordinary name.
TEST(ArchiveSelection, PathsOfSelectionLines) {
    EXPECT_EQ(selectionPath("sub%2Fc.txt#fingerprint"), "sub/c.txt");
    EXPECT_EQ(selectionPath("a%20b.txt"), "a b.txt");
    EXPECT_EQ(selectionPath("..%5Csecret"), "");
    EXPECT_EQ(selectionPath("x/.../y"), "");
    EXPECT_EQ(selectionPath("..x"), "..x");
}

} // namespace kiv
