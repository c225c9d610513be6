/*
 * Checks what symbols expand to, and that names, URLs and user names from outside reach a page as
 * text and not as macros. The fixture builds a small tree, a test points md.folder or md.item at a
 * node, and run() expands a text against that state. Symbols that read the request need a live
 * connection, so runDuringRequest() starts a real server, sends it raw bytes and expands the text
 * inside the request event. A macro named hostile counts its runs in a global that SetUp clears.
 */
#include "scripting/symbols.h"

#include "handling/connData.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "httpserver/textFunctions.h"
#include "options/settings.h"
#include "options/statistics.h"
#include "scripting/commandsFiles.h"
#include "scripting/parserLib.h"
#include "scripting/scriptLib.h"
#include "scripting/tpl.h"
#include "support/rawClient.h"
#include "support/waitFor.h"
#include "util/encodings.h"
#include "vfs/accounts.h"
#include "vfs/tree.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace kiv {
namespace {

// Counts how often a macro hidden in outside data was run: it must never be.
int hostileRuns = 0;
std::string cmdHostile(TmacroData&, TmacroCall&) {
    ++hostileRuns;
    return "RAN";
}
const TmacroCommand hostileCommandList[] = {{"hostile", 0, cmdHostile}};

// folder-comment holds a symbol itself, so its expected value shows that a section's text is
// expanded in turn. There is a sym-x but no sym-y, which covers both answers of that kind of
// symbol.
const char* const pageTemplate = "[up]\nUP\n[newfile]\nNEW\n[comment]\nCOMMENTED\n[archive]\nARCHIVE\n"
                                 "[item-archive]\nITEM-ARCHIVE\n[loggedin]\nIN\n[login-link]\nLOGIN\n"
                                 "[style]\nSTYLE\n[sym-x]\nSYMX\n[folder-comment]\n<p>%item-comment%</p>\n";

// A small tree (root, a virtual folder, a real folder, files), a page template that is also the
// main template, and a server on 127.0.0.1 port 0 for the symbols that read the request.
class SymbolsTest : public testing::Test {
protected:
    void SetUp() override {
        static const bool registered = (registerMacroCommands(hostileCommandList), true);
        (void)registered;
        hostileRuns = 0;
        saved = settings();
        settings().enableMacros = true;
        settings().useSystemIcons = false;
        setMainTemplate(&tpl);
        md.tpl = &tpl;

        // mkdtemp writes the final name over the XXXXXX in place, so disk must be a writable
        // string and holds the real path afterwards.
        disk = (std::filesystem::temp_directory_path() / "kiv-symbols-XXXXXX").string();
        ASSERT_NE(mkdtemp(disk.data()), nullptr);
        vfs().reset();
        docs = rootNode()->addChild(createVirtualFolder("docs"));
        real = docs->addChild(createFile(disk));
        file = docs->addChild(createFile(disk + "/report.pdf"));
        file->file().size = 3000;
    }
    void TearDown() override {
        vfs().reset();
        // tpl is a member of the fixture and dies with it, so the global template must let go of
        // it first.
        setMainTemplate(nullptr);
        settings() = saved;
        std::filesystem::remove_all(disk);
    }

    std::string run(std::string text) {
        runMacros(text, md, true);
        return text;
    }

    // Expands `text` while the server handles `request`, with the connection in the context,
    // as the page builders will.
    std::string runDuringRequest(const std::string& request, const std::string& text) {
        ThttpSrv srv;
        std::string result;
        bool done = false;
        srv.onEvent = [&](TsrvEvent e, ThttpConn* c) {
            if (e != evRequestReady) return;
            // cd lives only as long as this event, so md.connData and c->data are both cleared
            // before the handler returns; left set, they would point at a dead object.
            TconnData cd;
            cd.conn = c;
            cd.address = c->address;
            cd.account = account;
            fillUrlVars(c->request.url, cd);
            c->data = static_cast<TconnRecord*>(&cd);
            md.connData = &cd;
            result = run(text);
            md.connData = nullptr;
            c->data = nullptr;
            c->reply.mode = rmHeadAndBody;
            done = true;
        };
        // Port 0 lets the system pick a free port; srv.port() then tells the client which one it
        // was.
        srv.setPort("0");
        EXPECT_TRUE(srv.start("127.0.0.1"));
        theStatistics().srv = &srv;
        {
            TrawClient client;
            EXPECT_TRUE(client.connect(uint16_t(std::stoi(srv.port()))));
            client.send(request);
            EXPECT_TRUE(waitFor(mainLoop(), [&] { return done; }));
            client.close();
            // Runs the loop until the server has noticed the close, so srv is not destroyed with a
            // connection still listed. The result is ignored: after two seconds the test goes on
            // anyway.
            waitFor(
                mainLoop(), [&] { return srv.conns.empty(); }, std::chrono::seconds(2));
        }
        theStatistics().srv = nullptr;
        return result;
    }

    // What the request handling does with the query.
    static void fillUrlVars(const std::string& url, TconnData& cd) {
        const std::size_t q = url.find('?');
        if (q == std::string::npos) return;
        std::vector<std::string> lines;
        parseUrlEncoded(std::string_view(url).substr(q + 1), lines);
        for (const std::string& line : lines) {
            // Only the first = splits, so a value may hold more of them. Without one, substr(0,
            // npos) is the whole line and the value stored is empty.
            const std::size_t eq = line.find('=');
            cd.urlVars.add(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
        }
    }

    Tsettings saved;
    Ttpl tpl{pageTemplate};
    TmacroData md;
    std::string disk;
    TtreeNode* docs = nullptr;
    TtreeNode* real = nullptr;
    TtreeNode* file = nullptr;
    // Set before runDuringRequest() to make the request come from that account; null means nobody
    // is logged in.
    Taccount* account = nullptr;
};

struct Tcase {
    const char* text;
    std::string expected;
};

void expectAll(const std::vector<Tcase>& cases, const std::function<std::string(const std::string&)>& run) {
    for (const Tcase& c : cases)
        EXPECT_EQ(run(c.text), c.expected) << c.text;
}

// Each character that makes markup, a symbol or a marker changes a name on its way into a page;
// any other name goes in as it is.
TEST(PageText, EscapesWhatWouldNotShowAsText) {
    // Only what would be read as syntax changes. In %user% it is enough to encode the opening
    // percent sign; 50%20off has a single one and stays. A pipe or a marker pair is wrapped in
    // macro quotes, while a lone } means nothing and needs none.
    const std::pair<const char*, const char*> cases[] = {
        {"plain name (1).txt", "plain name (1).txt"},
        {"a&b", "a&amp;b"},
        {"<b>", "&lt;b&gt;"},
        {"\"'", "&quot;&#039;"},
        {"%user%", "&#37;user%"},
        {"50%20off", "50%20off"},
        {"a|b", "{:a|b:}"},
        {"{.x.}", "{:{.x.}:}"},
        {"}", "}"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(pageText(name), shown) << name;
}

TEST_F(SymbolsTest, GlobalSymbols) {
    expectAll({{"%version% %build%", "2.3 beta 259"},
               {"%style%|%sym-x%|%sym-y%", "STYLE|SYMX|%sym-y%"},
               {"%uptime%", "server down"},
               {"%connections% %speed-out%", "0 0.00"},
               {"%unknown%", "%unknown%"},
               {"%VERSION%", "2.3 beta"}},
              [this](const std::string& t) { return run(t); });
    EXPECT_EQ(run("%cwd%"), currentDirectory());
    EXPECT_FALSE(run("%timestamp%").empty());
    EXPECT_NE(run("%now%"), "%now%");
}

// The item's own name would be report.pdf, yet the table answers. Its two spellings count as one
// symbol and the last pair wins, so the macro text is used and runs: table values are not escaped,
// and callers must quote outside data themselves.
TEST_F(SymbolsTest, TheCallersTableComesFirst) {
    md.item = &file->file();
    md.table = {{"%item-name%", "first"}, {"%ITEM-NAME%", "{.hostile.}"}, {"%mine%", "M"}};
    EXPECT_EQ(run("%mine%"), "M");
    EXPECT_EQ(run("%item-name%"), "RAN"); // as given: the caller chose to supply macro text
}

TEST_F(SymbolsTest, FolderSymbols) {
    md.folder = &docs->file();
    docs->file().comment = "<b>owner's</b>";
    expectAll({{"%folder%", "/docs/"},
               {"%folder-name%", "docs"},
               {"%encoded-folder%", "/docs/"},
               {"%parent-folder%", "/"},
               {"%up%", "UP"},
               {"%folder-item-comment%", "<b>owner's</b>"}, // the owner writes comments in HTML
               {"%folder-comment%", "<p><b>owner's</b></p>"}},
              [this](const std::string& t) { return run(t); });
    // The root has no parent and no comment here, so both symbols vanish, without an empty
    // paragraph from the section.
    md.folder = &vfs().root();
    EXPECT_EQ(run("%folder%|%up%|%folder-comment%"), "/||");
    md.folder = &real->file();
    EXPECT_EQ(run("%folder-resource%"), disk);
    const std::string free = run("%diskfree%");
    EXPECT_TRUE(free.ends_with("B")) << free;
}

TEST_F(SymbolsTest, ItemSymbols) {
    Tfile& f = file->file();
    md.item = &f;
    f.modifiedTime = 0;
    f.addedTime = 45000.5;
    f.downloads = 7;
    // 3000 / 1024 is 2.93, shown with two decimals by %item-size% and cut down to 2 by the
    // whole-KB form. A modified time of 0 reads as error.
    expectAll({{"%item-name%", "report.pdf"},
               {"%item-ext%", "pdf"},
               {"%item-url%", "/docs/report.pdf"},
               {"%item-size%|%item-size-b%|%item-size-kb%", "2.93 KB|3000|2"},
               {"%item-modified%|%item-added-dt%", "error|45000.5"},
               {"%item-dl-count%", "7"},
               {"%item-icon%", "/~img_file"},
               {"%comment%", ""},
               {"%archive%", ""}},
              [this](const std::string& t) { return run(t); });
    md.hideExt = true;
    EXPECT_EQ(run("%item-name%"), "report");
    const std::string name = f.name;
    // Hiding the extension here would leave an empty name, so a name that starts with its only dot
    // is kept whole.
    f.name = ".profile";
    EXPECT_EQ(run("%item-name%"), ".profile");
    f.name = name;
    f.comment = "c";
    EXPECT_EQ(run("%comment%|%item-comment%"), "COMMENTED|c");
    md.archiveAvailable = true;
    EXPECT_EQ(run("%archive%|%item-archive%"), "ARCHIVE|ITEM-ARCHIVE"); // the root is archivable
    settings().filesStayFlaggedForMinutes = 10;
    f.addedTime = nowLocal();
    EXPECT_EQ(run("%new%"), "NEW");
    settings().useSystemIcons = true;
    EXPECT_EQ(run("%item-icon%"), "/~img37");
    md.item = &docs->file();
    EXPECT_EQ(run("%item-icon%"), "/~img_folder");
}

TEST_F(SymbolsTest, WithoutTheirContextSymbolsStay) {
    EXPECT_EQ(run("%folder% %item-name% %ip% %user%"), "%folder% %item-name% %ip% %user%");
}

// Unquoted, the pipe in a|b would end the parameter: the first call would answer /a and the second
// a.
TEST_F(SymbolsTest, FolderValuesAreQuotedSoTheyStayOneParameter) {
    docs->file().setName("a|b");
    md.folder = &docs->file();
    EXPECT_EQ(run("{.if not|0|%folder%.}"), "/a|b/");
    EXPECT_EQ(run("{.if not|0|%folder-name%|x.}"), "a|b");
}

TEST_F(SymbolsTest, HostileNamesShowAsText) {
    Tfile& f = file->file();
    f.setName("<img src=x onerror=alert(1)>{.hostile.}.<b>|");
    md.item = &f;
    docs->file().setName("<i>{.hostile.}");
    md.folder = &docs->file();
    EXPECT_EQ(run("%item-name%"), "&lt;img src=x onerror=alert(1)&gt;{.hostile.}.&lt;b&gt;|");
    EXPECT_EQ(run("%item-ext%"), "&lt;b&gt;|");
    EXPECT_EQ(run("%folder%"), "/&lt;i&gt;{.hostile.}/");
    EXPECT_EQ(run("%folder-name%"), "&lt;i&gt;{.hostile.}");
    EXPECT_EQ(run("{.if not|0|<a>%item-name%</a>.}"),
              "<a>&lt;img src=x onerror=alert(1)&gt;{.hostile.}.&lt;b&gt;|</a>");
    const std::string url = run("%item-url%");
    EXPECT_EQ(url.find('<'), std::string::npos) << url;
    EXPECT_EQ(hostileRuns, 0);
}

TEST_F(SymbolsTest, ConnectionSymbols) {
    Taccount notes;
    notes.user = "ann";
    notes.notes = "her notes";
    account = &notes;
    const std::string request = "GET /docs/?a=1 HTTP/1.1\r\nHost: Exa<m>ple.org:8080\r\n"
                                "Accept-Language: en-US,en;q=0.5\r\nAuthorization: Basic " +
                                base64Encode("ann:pw") + "\r\n\r\n";
    // The expected host has lost its angle brackets, and en-US,en;q=0.5 has come down to en.
    // %login-link% is empty because the request has an account; the second request below has none
    // and gets the reverse.
    EXPECT_EQ(
        runDuringRequest(request, "%host%|%ip%|%lang%|%url%|%user%|%loggedin%|%login-link%|%user-notes%"),
        "Example.org:8080|127.0.0.1|en|/docs/?a=1|ann|IN||her notes");
    account = nullptr;
    EXPECT_EQ(runDuringRequest("GET / HTTP/1.1\r\nAccept-Language: 1x\r\n\r\n",
                               "%lang%|%user%|%loggedin%|%login-link%|%connections%|%number-addresses%"),
              "x|||LOGIN|1|1");
}

TEST_F(SymbolsTest, HostileRequestDataShowsAsText) {
    const std::string user = "<u>{.hostile.}|";
    const std::string request =
        "GET /%3Cs%3E?q=%3Cb%3E%7B.hostile.%7D&flag HTTP/1.1\r\nAuthorization: Basic " +
        base64Encode(user + ":pw") + "\r\n\r\n";
    // %url% keeps the percent encoding of the request and only its & is escaped, while {.?q.}
    // shows the decoded value with character references. The bare flag reads as 1.
    EXPECT_EQ(runDuringRequest(request, "%user%#%url%#{.?q.}#{.?flag.}#{.?flag = 1.}"),
              "&lt;u&gt;{.hostile.}|#/%3Cs%3E?q=%3Cb%3E%7B.hostile.%7D&amp;flag#"
              "&lt;b&gt;&#123;.hostile&#46;}#1#1");
    EXPECT_EQ(runDuringRequest("GET /<x>? HTTP/1.1\r\n\r\n", "{.if not|0|%url%.}"), "/&lt;x&gt;?");
    EXPECT_EQ(hostileRuns, 0);
}

} // namespace
} // namespace kiv
