// kivd answering real requests: one program for the suite, sharing a small folder, with an
// account, a ban and the no-default switch in its options.

#include "kivdProcess.h"
#include "support/rawClient.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace kiv {
namespace {

namespace fs = std::filesystem;

// A legal file name on Linux, since it holds no slash, that is also an HTML tag with an event
// handler. It sits in the shared folder for the whole suite, so any page listing that folder has
// to write its "<" as "&lt;".
const char hostileName[] = "<img src=x onerror=alert(1)>.txt";

// 300000 bytes that repeat only with a long period, so a resumed download joined at the wrong
// place shows.
std::string bigContent() {
    // The seed is fixed, so a second call gives the same bytes. CurlResumesADownload relies on
    // that to rebuild the content that SetUpTestSuite stored.
    std::string s(300000, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245 + 12345;
        // The top byte is taken because the low bits of such a generator repeat quickly: the
        // lowest one merely alternates. Bit 24, the lowest used here, has a period of 2^25 steps,
        // far beyond the 300000 bytes made.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// One kivd process serves all tests of this fixture. SetUpTestSuite writes the folder and launches
// the program, SetUp stops a test early if no port came up, and the tests then talk to that port
// over sockets or with curl. The folder is shared state: a test that adds files to it has to take
// them away again, and the names, sizes and contents written at the start are expected values in
// many tests.
class Requests : public testing::Test {
protected:
    // Runs once, before the first test. The files and the options text are ready before the
    // launch, because the shared folder is passed on the command line.
    static void SetUpTestSuite() {
        temp = std::make_unique<TtempFolder>();
        const TtempFolder& t = *temp;
        t.write("share/a.txt", "hello\n");
        t.write("share/withdef/index.html", "<b>the index</b>");
        t.write("share/withdef/other.txt", "other");
        t.write(std::string("share/") + hostileName, "x");
        t.write("share/big.bin", bigContent());
        fs::create_directories(t.path() / "options");
        fs::create_directories(t.path() / "home");
        // Accounts as the options keep them: "login" is base64 of "name:password".
        // One text for "-c": "\n" separates the lines and "\\" stands for one backslash.
        std::string options = "enable-no-default=yes\\n"
                              "ban-list=10.0.0.1#bad guy\\n"
                              "allowed-referer=friend.example\\n"
                              "accounts=|login:Ym6lCpNlV4YugF==|enabled:yes;"            // bob:secret
                              "|login:YW5uOnB3ZA==|enabled:yes|redir:share\\\\withdef;"; // ann:pwd
        // The argument after "-c" is the options text and the last one is the folder to share,
        // which appears as "/share". The backslash pair left in ann's redir by the C++ literal is
        // read as a single one, giving share\withdef, and LoginAsksForCredentialsThenRedirects
        // expects it back as "/share/withdef".
        kivd = std::make_unique<TkivdProcess>(
            t.path() / "home", t.path() / "options",
            std::vector<std::string>{"-c", options, (t.path() / "share").string()});
        port = kivd->waitForPort();
    }
    static void TearDownTestSuite() {
        // The process object goes first, as its home, options and shared files all lie in the
        // temporary folder.
        kivd.reset();
        temp.reset();
    }
    // GoogleTest skips the body of a test whose SetUp fails fatally, so a failed launch shows up
    // in each test with kivd's own output instead of as a series of connection errors.
    void SetUp() override { ASSERT_NE(port, 0) << "kivd did not start:\n" << kivd->output(); }

    // The address comes without shell quotes. Tests that put it in a curl command add them, and
    // FileListIsPlainURLs compares it with the text of a reply.
    static std::string url(const std::string& target) {
        return "http://127.0.0.1:" + std::to_string(port) + target;
    }

    // Static because GoogleTest makes a new fixture object for each test, while the folder, the
    // process and the port have to outlive them all.
    static std::unique_ptr<TtempFolder> temp;
    static std::unique_ptr<TkivdProcess> kivd;
    static int port;
};

std::unique_ptr<TtempFolder> Requests::temp;
std::unique_ptr<TkivdProcess> Requests::kivd;
int Requests::port = 0;

// One row of the table in StatusOfEachOutcome. The request is the complete text to send, so a row
// can also hold a method or header that the GET helper would not produce; "what" only labels a
// failure.
struct TstatusCase {
    const char* what;
    std::string request;
    int status;
    const char* statusLine; // exact status line, or nullptr
};

// user:password as a Basic authorization header line.
std::string basic(const std::string& credentials) {
    // Base64 done by hand: three bytes form a 24-bit number, which is cut into four digits of 6
    // bits. For "bob:secret" this gives "Ym6lCpNlV4YugF==", the same text as bob's login in the
    // options.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < credentials.size(); i += 3) {
        // The cast to uint8_t keeps a byte above 127 from being sign-extended and setting bits
        // that belong to its neighbours.
        uint32_t n = uint8_t(credentials[i]) << 16;
        if (i + 1 < credentials.size()) n |= uint8_t(credentials[i + 1]) << 8;
        if (i + 2 < credentials.size()) n |= uint8_t(credentials[i + 2]);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        // A short last group is padded with "=". The ten bytes of "bob:secret" leave "t" (0x74)
        // alone: its upper six bits are 29, "d", the lower two give 0, "A", and two "=" follow.
        out += i + 1 < credentials.size() ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < credentials.size() ? alphabet[n & 63] : '=';
    }
    // The line ends with its own CRLF, as the other extra headers passed to get and getRequest do,
    // so such lines can be joined or inserted as they are.
    return "Authorization: Basic " + out + "\r\n";
}

TEST_F(Requests, StatusOfEachOutcome) {
    const TstatusCase cases[] = {
        {"a missing file", getRequest(port, "/share/missing.txt"), 404, nullptr},
        {"an unknown name with ~", getRequest(port, "/share/~nothing"), 404, nullptr},
        {"a user name of 101 characters", getRequest(port, "/", basic(std::string(101, 'u') + ":x")), 400,
         nullptr},
        {"a user name with a slash", getRequest(port, "/", basic("a/b:c")), 400, nullptr},
        {"an unknown method", "DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 405,
         nullptr},
        {"a relative URL", getRequest(port, "share/a.txt"), 400, nullptr},
        {"a banned client behind the proxy", getRequest(port, "/", "X-Forwarded-For: 10.0.0.1\r\n"), 403,
         "HTTP/1.1 403 Banned: bad guy"},
        {"the client is the first of the forwarded addresses",
         getRequest(port, "/", "X-Forwarded-For: 10.0.0.1, 127.0.0.1\r\n"), 403,
         "HTTP/1.1 403 Banned: bad guy"},
        {"a forwarded address with a port", getRequest(port, "/", "X-Forwarded-For: 10.0.0.1:4567\r\n"), 403,
         nullptr},
        {"a proxy naming no valid address", getRequest(port, "/", "X-Forwarded-For: nonsense\r\n"), 200,
         nullptr},
        {"an upload form of a folder without upload rights", getRequest(port, "/share/~upload"), 401,
         nullptr},
        {"a wrong password", getRequest(port, "/", basic("bob:wrong")), 401, nullptr},
        {"a user nobody knows", getRequest(port, "/", basic("nobody:x")), 401, nullptr},
        {"a section of the root by name", getRequest(port, "/~special:begin"), 404, nullptr},
        {"a link from a site not allowed",
         getRequest(port, "/share/a.txt", "Referer: http://evil.example/x\r\n"), 403, nullptr},
        {"a link from an allowed site",
         getRequest(port, "/share/a.txt", "Referer: http://friend.example/\r\n"), 200, nullptr},
        {"a link from this server",
         getRequest(port, "/share/a.txt",
                    "Referer: http://127.0.0.1:" + std::to_string(port) + "/share/\r\n"),
         200, nullptr},
    };
    // The checks are EXPECT, not ASSERT, so one wrong row does not hide those after it.
    for (const TstatusCase& c : cases) {
        Treply r = exchange(port, c.request);
        EXPECT_EQ(r.status(), c.status) << c.what << "\n" << r.statusLine;
        if (c.statusLine) {
            EXPECT_EQ(r.statusLine, c.statusLine) << c.what;
        }
        // Outside the condition on purpose: refusals have to announce byte ranges just as
        // successful replies do.
        EXPECT_EQ(r.headerValue("Accept-Ranges"), "bytes") << c.what;
    }
}

// Uses two kinds of refusal: an unknown method for the Server header, and a user name one
// character over a hundred for the short body of a 400.
TEST_F(Requests, ErrorRepliesCarryTheServerName) {
    Treply r = exchange(port, "DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.headerValue("Server"), "KIV 2.3 beta");
    Treply bad = get(port, "/", basic(std::string(101, 'u') + ":x"));
    EXPECT_EQ(bad.body, "400 - Bad request");
}

TEST_F(Requests, FolderWithoutSlashIsRedirected) {
    Treply r = get(port, "/share");
    EXPECT_EQ(r.status(), 301);
    EXPECT_EQ(r.headerValue("Location"), "/share/");
    // The query is dropped on the way: "?x=1" does not appear in the new location.
    Treply sub = get(port, "/share/withdef?x=1");
    EXPECT_EQ(sub.headerValue("Location"), "/share/withdef/");
}

// The same folder is asked for twice. Plain, it answers with index.html; with "~nodefault", which
// the suite's options enable, it gives a listing that shows index.html as an ordinary entry.
TEST_F(Requests, DefaultFileStandsForItsFolderUnlessAskedNot) {
    Treply r = get(port, "/share/withdef/");
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(r.body, "<b>the index</b>");
    Treply listing = get(port, "/share/withdef/~nodefault");
    EXPECT_EQ(listing.status(), 200);
    EXPECT_NE(listing.body.find("other.txt"), std::string::npos) << listing.body;
    EXPECT_NE(listing.body.find("index.html"), std::string::npos);
}

TEST_F(Requests, ARequestListsTheFolderAsItIsThen) {
    // The first request reads the folder looking for its default file; the next one on the
    // same connection lists the folder as it is by then.
    TrawClient client;
    ASSERT_TRUE(client.connect(static_cast<uint16_t>(port)));
    // No "Connection: close" here: an HTTP/1.1 connection then stays open by default, which the
    // second request needs.
    ASSERT_TRUE(client.send("GET /share/withdef/ HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string header = client.readUntil("\r\n\r\n");
    ASSERT_NE(header.find("Content-Length: 16\r\n"), std::string::npos) << header;
    // Exactly the 16 bytes of "<b>the index</b>" are taken, 3 + 9 + 4. Reading fewer would leave
    // the rest in front of the next reply, and asking for more would wait for bytes that do not
    // come.
    EXPECT_EQ(client.readCount(16), "<b>the index</b>");
    temp->write("share/withdef/later.txt", "later");
    ASSERT_TRUE(client.send(getRequest(port, "/share/withdef/~files.lst")));
    // Reading until the close takes header and body together, so this has to be the last request
    // on the connection.
    const std::string list = client.readUntilClose();
    EXPECT_NE(list.find("/share/withdef/later.txt"), std::string::npos) << list;
    // The folder belongs to the whole suite, so the added file must not stay for other tests.
    std::filesystem::remove(temp->path() / "share/withdef/later.txt");
}

// The name matches in either case, and the body has no line end after its last line. The root
// holds only the "share" folder here, so no real file can answer instead.
TEST_F(Requests, RobotsTextWhenNoNodeHasThatName) {
    for (const char* target : {"/robots.txt", "/ROBOTS.TXT"}) {
        Treply r = get(port, target);
        EXPECT_EQ(r.status(), 200) << target;
        EXPECT_EQ(r.headerValue("Content-Type"), "text/plain") << target;
        EXPECT_EQ(r.body, "User-agent: *\r\nDisallow: /") << target;
    }
}

TEST_F(Requests, LoginAsksForCredentialsThenRedirects) {
    Treply anonymous = get(port, "/share/~login");
    EXPECT_EQ(anonymous.status(), 401);
    EXPECT_NE(anonymous.headerValue("WWW-Authenticate"), "");

    // bob has no redir of his own, so he is sent back to the folder where he asked to log in.
    Treply bob = get(port, "/share/~login", basic("bob:secret"));
    EXPECT_EQ(bob.status(), 302);
    EXPECT_EQ(bob.headerValue("Location"), "/share/");

    // ann's account names a target, which wins over the root she asked from.
    Treply ann = get(port, "/~login", basic("ann:pwd"));
    EXPECT_EQ(ann.status(), 302);
    EXPECT_EQ(ann.headerValue("Location"), "/share/withdef");

    // A failed login is told apart from a first visit by the realm text, which a browser may show
    // in its password prompt.
    Treply wrong = get(port, "/~login", basic("ann:nope"));
    EXPECT_EQ(wrong.status(), 401);
    EXPECT_EQ(wrong.headerValue("WWW-Authenticate"), "Basic realm=\"Invalid login\"");
}

// Asking for a special section through the query yields an ordinary page with status 200, whereas
// the "/~special:begin" form in StatusOfEachOutcome gives 404. The upper-case id shows that
// changing the case of the prefix does not get past the refusal.
TEST_F(Requests, SpecialSectionsCannotBeRequested) {
    Treply r = get(port, "/?mode=section&id=special:begin");
    EXPECT_EQ(r.status(), 200);
    // Refused as a section, the request lists the root instead.
    EXPECT_NE(r.body.find("share"), std::string::npos);
    Treply upper = get(port, "/?mode=section&id=SPECIAL:strings");
    EXPECT_EQ(upper.status(), 200);
    EXPECT_NE(upper.body.find("share"), std::string::npos);
}

TEST_F(Requests, UnchangedFileAnswersNotModified) {
    Treply first = get(port, "/share/a.txt");
    ASSERT_EQ(first.status(), 200);
    EXPECT_EQ(first.body, "hello\n");
    std::string modified = first.headerValue("Last-Modified");
    // Fatal, because without a date the next request would carry an empty condition and its result
    // would mean nothing.
    ASSERT_FALSE(modified.empty());
    // The date goes back exactly as received, so the test needs no date formatting of its own and
    // cannot differ by rounding.
    Treply again = get(port, "/share/a.txt", "If-Modified-Since: " + modified + "\r\n");
    EXPECT_EQ(again.status(), 304);
    EXPECT_TRUE(again.body.empty());
}

// kivd keeps files it served open for a while; what goes out is still what the path names at
// each request, even when the size and the date stay the same.
TEST_F(Requests, AServedFileIsReadAnewOnceChangedReplacedOrDeleted) {
    // The three contents "one", "two" and "six" are all three bytes long, so the size cannot give
    // a change away.
    const fs::path path = temp->write("share/kept.txt", "one");
    EXPECT_EQ(get(port, "/share/kept.txt").body, "one");
    const auto date = fs::last_write_time(path);
    temp->write("share/kept.txt", "two");
    // Writing moved the date forward; putting the old one back leaves the content as the only
    // visible difference.
    fs::last_write_time(path, date);
    EXPECT_EQ(get(port, "/share/kept.txt").body, "two");
    const fs::path other = temp->write("share/kept.new", "six");
    fs::last_write_time(other, date);
    // The rename puts a different file under the same path, unlike the rewrite above. A descriptor
    // still open on the old file would go on giving "two". It also uses up kept.new, so nothing is
    // left over for other tests.
    fs::rename(other, path);
    EXPECT_EQ(get(port, "/share/kept.txt").body, "six");
    // On Linux a removed file stays readable through an open descriptor, so the 404 shows that the
    // path is looked at again.
    fs::remove(path);
    EXPECT_EQ(get(port, "/share/kept.txt").status(), 404);
}

TEST_F(Requests, ListingShowsTheFolder) {
    Treply r = get(port, "/share/");
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(r.headerValue("Content-Type"), "text/html");
    for (const char* name : {"a.txt", "big.bin", "withdef"})
        EXPECT_NE(r.body.find(name), std::string::npos) << name;
}

// The User-Agent alone selects the page: both requests name the same folder, and the bodies have
// to differ while the files are still listed.
TEST_F(Requests, DownloadManagersGetTheirOwnPage) {
    Treply browser = get(port, "/share/");
    Treply manager = get(port, "/share/", "User-Agent: FlashGet\r\n");
    EXPECT_EQ(manager.status(), 200);
    EXPECT_NE(manager.body, browser.body);
    EXPECT_NE(manager.body.find("a.txt"), std::string::npos) << manager.body;
}

TEST_F(Requests, HeadSendsTheHeaderAlone) {
    Treply file =
        exchange(port, "HEAD /share/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(file.status(), 200);
    // The length is that of the file a GET would send, the 6 bytes of "hello\n", although no body
    // follows.
    EXPECT_EQ(file.headerValue("Content-Length"), "6");
    EXPECT_EQ(file.body, "");
    Treply page = exchange(port, "HEAD /share/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(page.status(), 200);
    EXPECT_EQ(page.body, "");
    // Refusals, redirects and a range past the end have no body either.
    const struct {
        const char* target;
        const char* headers;
        int status;
    } others[] = {
        {"/share/missing.txt", "", 404}, {"/share", "", 301}, {"/share/a.txt", "Range: bytes=100-\r\n", 416}};
    for (const auto& o : others) {
        // The qualified name switches off argument-dependent lookup. With a std::string argument
        // that lookup also searches namespace std, where std::exchange could be chosen for a
        // temporary string.
        Treply r = kiv::exchange(port, std::string("HEAD ") + o.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                           o.headers + "Connection: close\r\n\r\n");
        EXPECT_EQ(r.status(), o.status) << o.target;
        EXPECT_EQ(r.body, "") << o.target;
    }
}

// The error text is not the file: nothing in the reply may have it saved under the file's name.
TEST_F(Requests, ARangePastTheEndAnswersAsAnError) {
    Treply r = get(port, "/share/a.txt", "Range: bytes=100-\r\n");
    EXPECT_EQ(r.status(), 416);
    // The file has 6 bytes, so an offset of 100 lies past its end. The star stands for "no range",
    // and the 6 tells the client the real size.
    EXPECT_EQ(r.headerValue("Content-Range"), "bytes */6");
    EXPECT_EQ(r.headerValue("Content-Type"), "text/html");
    EXPECT_EQ(r.headerValue("Content-Disposition"), "");
    EXPECT_EQ(r.headerValue("Last-Modified"), "");
    EXPECT_EQ(r.body, "416 - Requested range not satisfiable");
}

TEST_F(Requests, HostileNamesAndQueriesStayText) {
    Treply listing = get(port, "/share/");
    EXPECT_EQ(listing.body.find("<img src=x"), std::string::npos) << listing.body;
    EXPECT_NE(listing.body.find("&lt;img"), std::string::npos) << "the file must still be listed";

    // Decoded, the search is "<script>alert(1)</script>" and the sort value is "><b> with a
    // leading quote, which would end an attribute and open a tag if it were copied into the page
    // unescaped.
    Treply search = get(port, "/share/?search=%3Cscript%3Ealert(1)%3C%2Fscript%3E&sort=%22%3E%3Cb%3E");
    EXPECT_EQ(search.status(), 200);
    EXPECT_EQ(search.body.find("<script>alert"), std::string::npos) << search.body;
    EXPECT_EQ(search.body.find("\"><b>"), std::string::npos);
}

TEST_F(Requests, IconsAndTheEmbeddedScript) {
    Treply icon = get(port, "/~img_folder");
    EXPECT_EQ(icon.status(), 200);
    EXPECT_EQ(icon.headerValue("Content-Type"), "image/gif");
    EXPECT_EQ(get(port, "/~IMG_FOLDER").status(), 200);
    EXPECT_EQ(get(port, "/~img5x").status(), 404);
    // The folder has no favicon.ico of its own, yet an icon comes back.
    EXPECT_EQ(get(port, "/share/favicon.ico").headerValue("Content-Type"), "image/gif");
    Treply script = get(port, "/?mode=jquery");
    EXPECT_EQ(script.status(), 200);
    EXPECT_EQ(script.headerValue("Content-Type"), "text/javascript");
    EXPECT_NE(script.body.find("jQuery"), std::string::npos);
}

// tar's warnings (such as a missing end mark) come on its standard error, read here too.
TEST_F(Requests, FolderArchiveListsInTar) {
    // The redirection covers tar alone, and curl is silent with -s, so a "tar:" in the output is a
    // complaint about the archive.
    std::string names = commandOutput("curl -s '" + url("/share/withdef/~folder.tar") + "' | tar -t 2>&1");
    EXPECT_NE(names.find("index.html"), std::string::npos) << names;
    EXPECT_NE(names.find("other.txt"), std::string::npos) << names;
    EXPECT_EQ(names.find("tar:"), std::string::npos) << names;
    // The page's own button archives the whole folder, its subfolders too.
    const std::string page = get(port, "/share/").body;
    const std::string marker = "formaction=\"";
    const std::size_t at = page.find(marker + "~folder.tar");
    ASSERT_NE(at, std::string::npos) << page;
    // Takes the text between the quotes of the attribute: it starts after the 12 characters of the
    // marker and runs to the next quote. It is relative to the page, so the POST below puts
    // "/share/" in front.
    const std::string action =
        page.substr(at + marker.size(), page.find('"', at + marker.size()) - at - marker.size());
    names = commandOutput("curl -s -X POST '" + url("/share/" + action) + "' | tar -t 2>&1");
    EXPECT_NE(names.find("share/withdef/other.txt"), std::string::npos) << action << ": " << names;
}

TEST_F(Requests, FileListIsPlainURLs) {
    Treply r = get(port, "/share/~files.lst");
    EXPECT_EQ(r.status(), 200);
    EXPECT_NE(r.body.find(url("/share/a.txt")), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("<img src=x"), std::string::npos);
}

TEST_F(Requests, CurlResumesADownload) {
    const std::string whole = bigContent();
    // The partial file lies beside the shared folder, not in it, and holds the first 100000 bytes.
    fs::path part = temp->write("download/big.bin", whole.substr(0, 100000));
    // With "-C -" curl takes the offset from the size of the output file, so it asks for the bytes
    // from 100000 on and appends the remaining 200000. The body goes to the file, which leaves
    // only the status code on standard output.
    std::string code = commandOutput("curl -s -C - -w '%{http_code}' -o '" + part.string() + "' '" +
                                     url("/share/big.bin") + "'");
    EXPECT_EQ(code, "206");
    std::ifstream in(part, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    // Compared inside EXPECT_TRUE so that a mismatch prints the size, not two strings of 300000
    // binary bytes.
    EXPECT_TRUE(got.str() == whole) << "resumed file has " << got.str().size() << " bytes";
}

// Needs its own process, since the script refuses requests for the whole server. The file exists,
// so the 403 and the reason in the body can come only from the script.
TEST(Kivd, RequestScriptCanRefuse) {
    TtempFolder t;
    t.write("share/a.txt", "a");
    t.write("options/kiv.events", "[request]\n{.disconnection reason|refused by the script.}\n");
    TkivdProcess kivd(t.path() / "home", t.path() / "options", {(t.path() / "share").string()});
    int port = kivd.waitForPort();
    ASSERT_NE(port, 0) << kivd.output();
    Treply r = get(port, "/share/a.txt");
    EXPECT_EQ(r.status(), 403);
    EXPECT_NE(r.body.find("refused by the script"), std::string::npos) << r.body;
}

// Switched off on the command line, or later by a script that changes the options.
TEST(Kivd, KeepAliveFollowsTheOption) {
    for (bool byScript : {false, true}) {
        SCOPED_TRACE(byScript ? "by a script" : "on the command line");
        TtempFolder t;
        t.write("share/a.txt", "a");
        std::vector<std::string> args = {(t.path() / "share").string()};
        if (byScript)
            t.write("options/kiv.events", "[start]\n{.set ini|persistent-connections=no.}\n");
        else
            args.insert(args.begin(), {"-c", "persistent-connections=no"});
        TkivdProcess kivd(t.path() / "home", t.path() / "options", args);
        int port = kivd.waitForPort();
        ASSERT_NE(port, 0) << kivd.output();
        TrawClient c;
        ASSERT_TRUE(c.connect(uint16_t(port)));
        // Both requests leave in one send and neither asks for a close. With persistent
        // connections on, two replies would be due; with the option off, the second request has to
        // go unanswered.
        ASSERT_TRUE(c.send(
            "GET /share/a.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /share/a.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string got = c.readUntilClose();
        EXPECT_TRUE(c.peerClosed()) << got;
        // The search starts at 1 to step over the status line of the first reply at position 0;
        // any later "HTTP/1.1" would be a second reply.
        EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << "one reply, then the close:\n" << got;
    }
}

// A script run while a request is handled sees the node the request resolved to.
TEST(Kivd, AScriptOfTheRequestSeesItsNode) {
    TtempFolder t;
    t.write("share/a.txt", "a");
    // The archive's name comes from this script, so it shows what the two symbols hold during the
    // request: the item is "share", and its folder comes out as "_" in the file name.
    t.write("options/kiv.events", "[archive name]\n%item-name% in %folder%.tar\n");
    TkivdProcess kivd(t.path() / "home", t.path() / "options", {(t.path() / "share").string()});
    int port = kivd.waitForPort();
    ASSERT_NE(port, 0) << kivd.output();
    Treply r = get(port, "/share/~folder.tar");
    EXPECT_EQ(r.status(), 200);
    EXPECT_EQ(r.headerValue("Content-Disposition"), "filename=\"share in _.tar\";");
}

// "." and ".." name the folders they stand for, which are shared under their own names.
TEST(Kivd, DottedPathsShareTheFolderUnderItsName) {
    TtempFolder t;
    t.write("share/sub/a.txt", "a");
    // Run inside "share", the first two arguments both mean that folder and the third means its
    // subfolder. The same a.txt is therefore reachable below "/share/sub" and directly below
    // "/sub".
    TkivdProcess kivd(t.path() / "home", t.path() / "options", {".", "sub/..", "./sub/"},
                      {.workingDirectory = t.path() / "share"});
    int port = kivd.waitForPort();
    ASSERT_NE(port, 0) << kivd.output();
    EXPECT_EQ(get(port, "/share/sub/a.txt").status(), 200);
    EXPECT_EQ(get(port, "/sub/a.txt").status(), 200);
}

TEST(Kivd, EndsCleanlyOnTerminationAndSavesItsOptions) {
    TtempFolder t;
    fs::create_directories(t.path() / "options");
    TkivdProcess kivd(t.path() / "home", t.path() / "options",
                      {"-c", "save-totals=yes\\nlog-server-stop=yes"});
    ASSERT_NE(kivd.waitForPort(), 0) << kivd.output();
    EXPECT_EQ(kivd.terminate(), 0) << kivd.output();
    // The output is searched after the process has ended, so a message logged during shutdown is
    // included.
    EXPECT_NE(kivd.output().find("Server stop"), std::string::npos) << kivd.output();
    // Either place will do: the user's configuration folder under the home, or the options folder
    // given at launch.
    EXPECT_TRUE(fs::exists(t.path() / "home/.config/kiv/kiv.ini") ||
                fs::exists(t.path() / "options/kiv.ini"));
}

TEST(Kivd, APortInUseIsReportedWithItsOwner) {
    TtempFolder t;
    TkivdProcess first(t.path() / "home1", t.path() / "options1", {});
    const int port = first.waitForPort();
    ASSERT_NE(port, 0) << first.output();
    // The first process is still in scope and keeps the port while the second tries it. Each has
    // its own home and options, so the port is all they compete for.
    TkivdProcess second(t.path() / "home2", t.path() / "options2", {"--port", std::to_string(port)});
    EXPECT_EQ(second.waitExit(), 1);
    const std::string& said = second.output();
    EXPECT_NE(said.find("kivd: Cannot open port. It is already used by "), std::string::npos) << said;
    // The line break matters: the message also begins with "kivd:", and only the owner's name at
    // the end of a line matches this text.
    EXPECT_NE(said.find("kivd\n"), std::string::npos) << "the program holding the port:\n" << said;
    EXPECT_EQ(said.find('\r'), std::string::npos) << said;
}

// A bad command line ends with 2, as opposed to the 1 for a port in use. Both programs are
// expected to exit by themselves, hence waitExit and not waitForPort.
TEST(Kivd, RefusesABadCommandLine) {
    TtempFolder t;
    TkivdProcess missing(t.path(), t.path(), {(t.path() / "nothing-here").string()});
    EXPECT_EQ(missing.waitExit(), 2);
    EXPECT_NE(missing.output().find("no such file or folder"), std::string::npos) << missing.output();
    TkivdProcess lastOption(t.path(), t.path(), {"-c"});
    EXPECT_EQ(lastOption.waitExit(), 2);
    EXPECT_NE(lastOption.output().find("missing parameter needed"), std::string::npos) << lastOption.output();
}

} // namespace
} // namespace kiv
