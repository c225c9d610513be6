/*
 * Checks deletion by a posted form: what moves to the Trash, what is refused, and what the log and
 * the script events report. Each request goes through the RequestServer fixture, and the tests
 * then look at the disk itself. The fixture points XDG_DATA_HOME at a folder of its own, so the
 * user's real Trash is never involved. The right to delete is set per node, and most of the cases
 * turn on which node's right applies or on which paths a selection may name.
 */
#include "options/log.h"
#include "options/settings.h"
#include "uploadsFixture.h"
#include "vfs/file.h"
#include "vfs/permissions.h"
#include "vfs/tree.h"

#include <cstdlib>
#include <filesystem>

namespace kiv {

namespace fs = std::filesystem;

// The Trash is a temporary one beside the shared folder, on the same volume.
class Deletion : public RequestServer {
protected:
    Deletion() {
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied before setenv runs, since that call may invalidate the pointer getenv returned.
        if (old) savedDataHome = old;
        // Remembered apart from the text, so that a variable that was set but empty is not
        // confused with one that was unset.
        hadDataHome = old != nullptr;
        setenv("XDG_DATA_HOME", (dir.parent_path() / "data").c_str(), 1);
        // The log outlives a single test, so lines from an earlier one could satisfy or spoil the
        // searches below.
        theLog().screen.clear();
    }
    ~Deletion() override {
        if (hadDataHome)
            setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Trashed items lie in Trash/files below the data folder, as the freedesktop.org layout has
    // it.
    fs::path trash() const { return dir.parent_path() / "data" / "Trash" / "files"; }
    std::string deleteRequest(const std::string& body, const std::string& path = "/share/") {
        return post(path, body, "application/x-www-form-urlencoded");
    }

    std::string savedDataHome;
    bool hadDataHome = false;
};

TEST_F(Deletion, MovesTheSelectionAndItsCompanionsToTheTrash) {
    writeFile(dir / "a.txt.md5", "0123");
    writeFile(dir / "a.txt.comment", "about a");
    // Only the line of the deleted file may go from this list; the one for b.txt has to survive.
    writeFile(dir / "kiv.comments.txt", "a.txt=hello\r\nb.txt=keep\r\n");
    // The second selection decodes to sub/c.txt#x, and the part from the "#" on is not taken as
    // path.
    std::string reply = deleteRequest("action=delete&selection=a.txt&selection=sub%2Fc.txt%23x");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 200);

    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"b.txt", "kiv.comments.txt", "sub"}));
    EXPECT_EQ(entriesOf(dir / "sub"), std::vector<std::string>{});
    // c.txt lands beside the others: the Trash does not keep the subfolder it came from.
    EXPECT_EQ(entriesOf(trash()), (std::vector<std::string>{"a.txt", "a.txt.comment", "a.txt.md5", "c.txt"}));
    EXPECT_EQ(readFile(trash() / "a.txt"), "alpha");
    EXPECT_EQ(readFile(dir / "kiv.comments.txt"), "b.txt=keep\r\n");

    const std::string a = (dir / "a.txt").string(), c = (dir / "sub" / "c.txt").string();
    // Each item gives a "deleting" event and then a "deleted" one, before the next item starts.
    // The .md5 and .comment companions move along without events of their own.
    std::vector<std::string> runs;
    for (const TscriptRun& run : scripts)
        if (run.event.starts_with("file "))
            runs.push_back(run.event + " " + run.symbols.at(0).first + " " + run.symbols.at(0).second);
    EXPECT_EQ(runs, (std::vector<std::string>{
                        "file deleting %item-deleting% " + a, "file deleted %item-deleted% " + a,
                        "file deleting %item-deleting% " + c, "file deleted %item-deleted% " + c}));
    // The screen shows the lines after the first one with a marker in front.
    EXPECT_NE(theLog().screen.text().find("Deleted files in /share/\r\n> a.txt\r\n> sub/c.txt"),
              std::string::npos)
        << theLog().screen.text();
}

TEST_F(Deletion, DeletesNothingUnlessAskedAndAllowed) {
    struct {
        const char* what;
        const char* body; // posted to the folder; nullptr: a GET with the same variables
        bool right = true;
    } cases[] = {
        {"no delete right", "action=delete&selection=a.txt", false},
        {"another action", "action=keep&selection=a.txt"},
        {"a GET", nullptr},
        {"the folder itself", "action=delete&selection=.&selection=sub/.&selection=/&selection=%2F%2F"},
        {"paths that climb out", "action=delete&selection=..&selection=../share&selection=sub%2F..%2Fa.txt"},
        {"a missing item", "action=delete&selection=zz.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew in each round, so that the case without the right does not affect those after
        // it.
        setNodeAccounts(*share, actDelete, c.right ? TstringList{anyoneName} : TstringList{});
        if (c.body)
            deleteRequest(c.body);
        else
            get("/share/?action=delete&selection=a.txt");
        EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
        EXPECT_EQ(entriesOf(dir / "sub"), std::vector<std::string>{"c.txt"});
    }
    // Not even the Trash folder may exist, which shows that no case got as far as moving
    // something.
    EXPECT_FALSE(fs::exists(trash()));
    EXPECT_EQ(theLog().screen.text().find("Deleted files"), std::string::npos);
}

// A form on another site could post here with the visitor's credentials.
TEST_F(Deletion, APostSentFromAnotherSiteDeletesNothing) {
    // Anyone may delete here, so only the origin headers can make the server refuse.
    setNodeAccounts(*share, actDelete, {anyoneName});
    const std::string body = "action=delete&selection=a.txt";
    const auto postWith = [&](const std::string& headers) {
        std::string request = postHeader("/share/", "application/x-www-form-urlencoded", body.size());
        // The header text ends with the blank line, so inserting two characters before its end
        // puts the new lines after the last header and ahead of that blank line.
        request.insert(request.size() - 2, headers);
        return send(request + body);
    };
    // A "null" origin counts as foreign, and so does the same host on another port.
    for (const char* other :
         {"Origin: http://evil.example\r\n", "Origin: null\r\n", "Referer: http://evil.example/page.html\r\n",
          "Sec-Fetch-Site: cross-site\r\n", "Origin: http://127.0.0.1:1\r\n"}) {
        postWith(other);
        EXPECT_TRUE(fs::exists(dir / "a.txt")) << other;
    }
    // The server's own page posts with its own origin, also through a proxy that says so.
    postWith("Origin: https://files.example\r\nX-Forwarded-Host: files.example\r\n");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    // The accepted post above removed the file, so it is put back to give the next one something
    // to delete.
    writeFile(dir / "a.txt", "again");
    postWith(
        "Origin: http://127.0.0.1\r\nReferer: http://127.0.0.1/share/\r\nSec-Fetch-Site: same-origin\r\n");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
}

TEST_F(Deletion, TheRightIsTheItemsOwn) {
    // This node stands for the same disk file as the b.txt in the share, but carries a right of
    // its own.
    Tfile& guarded = rootNode()->addChild(createFile((dir / "b.txt").string()))->file();
    setNodeAccounts(guarded, actDelete, {"nobody"});
    // The node for a.txt gets no accounts of its own, so the right set on the virtual folder below
    // is the one that lets it go.
    virtualFolder->treeNode->addChild(createFile((dir / "a.txt").string()));
    setNodeAccounts(*virtualFolder, actDelete, {anyoneName});
    deleteRequest("action=delete&selection=a.txt", "/virtual/");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    // The tree file b.txt says who may delete it, whatever the folder it is posted to allows.
    rootNode()->file().accounts[actDelete] = {anyoneName};
    deleteRequest("action=delete&selection=b.txt", "/");
    EXPECT_TRUE(fs::exists(dir / "b.txt"));
}

TEST_F(Deletion, AnItemThatStaysIsLoggedAsFailed) {
    // No one, not even the superuser, can move or delete a file of /proc.
    rootNode()->addChild(createFile("/proc/version"));
    rootNode()->file().accounts[actDelete] = {anyoneName};
    writeFile(dir / "gone.txt", "g");
    rootNode()->addChild(createFile((dir / "gone.txt").string()));
    // The item that cannot be moved comes first, so gone.txt also shows that a failure does not
    // stop the rest of the selection.
    deleteRequest("action=delete&selection=version&selection=gone.txt", "/");
    EXPECT_TRUE(fs::exists("/proc/version"));
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
    const std::string log = theLog().screen.text();
    // One request gives two log entries, one for what went and one for what stayed.
    EXPECT_NE(log.find("Deleted files in /\r\n> gone.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed deletion in /\r\n> version"), std::string::npos) << log;
    // The "file deleted" event must come only for the item that really went.
    std::vector<std::string> deleted;
    for (const TscriptRun& run : scripts)
        if (run.event == "file deleted") deleted.push_back(run.symbols.at(0).second);
    EXPECT_EQ(deleted, std::vector<std::string>{(dir / "gone.txt").string()});
}

} // namespace kiv
