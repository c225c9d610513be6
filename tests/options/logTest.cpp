// Log entries as bytes: the screen, the tab-separated and multi-line file, the filters and the
// words of each server event.

#include "logTestFixture.h"

namespace kiv {
namespace {

TEST_F(LogTest, EntryOnScreenHasStampConnectionAndContinuationBlock) {
    request.user = "bob";
    s.address2name = {"home", "1.2.3.*"};
    log.addLog("first\r\nsecond\nthird", &rec, facts, clRed);
    ASSERT_EQ(screen(), "15:04:05 bob@1.2.3.4:5555 {home} first\r\n> second\r\n> third\r\n");

    const TlogLine& head = log.screen.line(0);
    ASSERT_EQ(head.runs.size(), 3u);
    EXPECT_EQ(head.runs[0].color, clRed); // the stamp is always red
    // The blank after the stamp belongs to its run.
    EXPECT_EQ(head.runs[0].length, std::string("15:04:05 ").size());
    EXPECT_EQ(head.runs[1].color, clGreen);
    EXPECT_EQ(head.runs[1].piece, lpConnInfo);
    EXPECT_EQ(head.runs[2].color, clRed); // the entry's own colour
    // Continuation lines start in blue whatever the colour of the entry.
    EXPECT_EQ(log.screen.line(1).runs[0].color, clBlue);
    // The owner is told once per entry, not once per line.
    EXPECT_EQ(ownerScope.fake.logEntries, 1);
}

// The options are date, time and a fixed year-first form. The third only changes how the other two
// look: it overrides the patterns in forms, but alone it yields nothing.
TEST_F(LogTest, TimeStampForms) {
    const std::tm t = log.localTime();
    const TdateForms forms{"%m/%d/%y", "%H:%M:%S"};
    struct {
        TstampOptions opt;
        const char* expected;
    } cases[] = {
        {{false, true, false}, "15:04:05"}, {{true, true, false}, "12/22/26 15:04:05"},
        {{true, false, false}, "12/22/26"}, {{true, true, true}, "2026-12-22 15:04:05"},
        {{false, false, true}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeStampText(t, c.opt, forms), c.expected);
}

// A line has five tabs before the message, with or without a connection, so the columns stay
// aligned for "Server start" too. The tabbed setting concerns only the further message lines: they
// are joined by tabs instead of going to "> " lines of their own.
TEST_F(LogTest, LogFileTabbedAndMultiLine) {
    s.logFileName = dir + "/log.txt";
    log.toScreen = false;
    request.user = "bob";
    log.addLog("first\r\nsecond\r\nthird", &rec, facts, clBlack);
    log.addLog("Server start");
    s.logFileTabbed = true;
    log.addLog("one\r\ntwo", &rec, facts, clBlack);
    EXPECT_EQ(file("log.txt"), "15:04:05\tbob\t1.2.3.4\t5555\t\tfirst\r\n> second\r\n> third\r\n"
                               "15:04:05\t\t\t\t\tServer start\r\n"
                               "15:04:05\tbob\t1.2.3.4\t5555\t\tone\ttwo\r\n");
    EXPECT_EQ(screen(), "");
}

// With an Apache format the file takes request lines only, so with the screen off an entry has
// nowhere to go: no file is created and the owner is not told.
TEST_F(LogTest, NothingWhenNeitherScreenNorPlainLogFile) {
    log.toScreen = false;
    s.logFileName = dir + "/log.txt";
    s.logApacheFormat = "%h";
    log.addLog("lost", &rec, facts, clBlack);
    EXPECT_FALSE(std::filesystem::exists(dir + "/log.txt"));
    EXPECT_EQ(ownerScope.fake.logEntries, 0);
}

TEST_F(LogTest, MaxLinesTrimsToNinetyPercent) {
    s.logMaxLines = 100;
    for (int i = 0; i < 100; ++i)
        log.addLog("line " + std::to_string(i));
    EXPECT_EQ(log.screen.lineCount(), 100u);
    log.addLog("line 100");
    ASSERT_EQ(log.screen.lineCount(), 90u);
    EXPECT_EQ(log.screen.line(0).text, "15:04:05 line 11");

    EXPECT_FALSE(log.setMaxLines("many"));
    EXPECT_EQ(ownerScope.fake.textsOf(TfakeOwner::fkMessage).back(), "Invalid value");
    // A lower limit applies at once: 90 lines are cut to 9, which is 90% of 10.
    EXPECT_TRUE(log.setMaxLines("10"));
    EXPECT_EQ(log.screen.lineCount(), 9u);
    // Blank input is accepted and stored as 0, for no limit, unlike the unreadable "many".
    EXPECT_TRUE(log.setMaxLines(""));
    EXPECT_EQ(s.logMaxLines, 0);
}

// An empty log and a filter that matches no line end in the same message, so no empty text is
// opened.
TEST_F(LogTest, SaveAndCopyCommands) {
    log.copyToEditor();
    log.addLog("kept");
    log.copyToEditor("absent"); // no line matches: nothing to open
    EXPECT_EQ(ownerScope.fake.textsOf(TfakeOwner::fkMessage),
              (std::vector<std::string>{"It's empty", "It's empty"}));
    ASSERT_TRUE(log.save(dir + "/kiv.log"));
    EXPECT_EQ(file("kiv.log"), "15:04:05 kept\r\n");
}

// Letter case does not matter in the date tokens, and an unknown token such as %x% stays as
// written. %user% brings its own parentheses, so it disappears entirely when there is no user.
TEST_F(LogTest, FileNameTokens) {
    const std::tm t = log.localTime(); // Tuesday 2026-12-22, ISO week 52
    struct {
        const char* pattern;
        const char* user;
        const char* expected;
    } cases[] = {
        {"log-%y%-%m%.txt", "", "log-2026-12.txt"},
        {"%D%.%M%.%Y% %dow% w%W%", "", "22.12.2026 02 w52"},
        {"log%user%.txt", "", "log.txt"},
        {"log%user%.txt", "bob", "log(bob).txt"},
        {"log%user%.txt", "../x/y", "log(.._x_y).txt"}, // a user name cannot leave the folder
        {"100%.txt %x%", "", "100%.txt %x%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandLogFileName(c.pattern, t, c.user), c.expected) << c.pattern;

    s.logFileName = "log%user%-%d%.txt";
    request.user = "ann";
    EXPECT_EQ(log.logFileNameFor(std::string_view("ann")), inProgramFolder("log(ann)-22.txt"));
    // No user is passed, so the token vanishes even though the current request has one.
    EXPECT_EQ(log.logFileNameFor(nullptr), inProgramFolder("log-22.txt"));
    s.logFileName.clear();
    // An empty setting gives an empty name, not the program folder.
    EXPECT_EQ(log.logFileNameFor(nullptr), "");
}

TEST_F(LogTest, RequestAndReplyEntries) {
    s.logReplies = true;
    // Needed for the not-found and deny rows, whose requests would otherwise be hidden.
    s.logOnlyServed = false;
    struct {
        TreplyMode mode;
        const char* url;
        const char* error;
        const char* reply;
    } cases[] = {
        {rmHeadAndBody, "", "", "Served 1.00 KB"},
        {rmHeadOnly, "", "", "Served head"},
        {rmRedirect, "/elsewhere/", "", "Redirected to /elsewhere/"},
        {rmNotModified, "", "", "Not modified, use cache"},
        {rmNotFound, "", "Can't open file", "Not served: 404 - Not found: Can't open file"},
        {rmDeny, "", "", "Not served: 403 - Deny"},
    };
    for (const auto& c : cases) {
        log.screen.clear();
        reply.mode = c.mode;
        reply.url = c.url;
        // Added after the status text, as in "404 - Not found: Can't open file"; when empty, the
        // colon goes too.
        rec.error = c.error;
        facts.replyBodyBytes = 1024;
        event(evRequestBegun);
        event(evRequestReady);
        event(evReplySent);
        // The address is logged decoded: "/a%20b.txt" appears as "/a b.txt".
        EXPECT_EQ(screen(), std::string("15:04:05 1.2.3.4:5555 Requested GET /a b.txt\r\n") +
                                "15:04:05 1.2.3.4:5555 " + c.reply + "\r\n");
    }
}

TEST_F(LogTest, OnlyServedRequestsHidesRefusedRequests) {
    s.logReplies = true;
    s.logFileName = dir + "/access.log";
    s.logApacheFormat = "%h %s";
    // Set before the first event, because the request entry already depends on how the reply will
    // turn out.
    reply.mode = rmNotFound;
    event(evRequestBegun);
    event(evRequestReady);
    event(evReplySent);
    // A disconnection normally writes the line of a reply not yet logged; for a refused request it
    // must not.
    event(evDisconnected);
    EXPECT_EQ(screen(), "");
    EXPECT_FALSE(std::filesystem::exists(dir + "/access.log"));
}

// The entry is written when the stream ends, and evReplySent then adds no "Served" line. The
// figures: 2048000 bytes are 1.95 MB at 1048576 bytes each, and over 500 ms they make 4096 bytes
// per millisecond, shown as KB/s.
TEST_F(LogTest, FullDownloadReplacesServedEntry) {
    s.logReplies = true;
    rec.requestKind = rkFile;
    // Taken before the clock advances, so the download lasts exactly half a second.
    rec.startTime = log.now();
    clock.advance(std::chrono::milliseconds(500));
    facts.replyBodyBytes = 2048000;
    event(evRequestBegun);
    event(evRequestReady);
    event(evStreamEnded);
    event(evReplySent);
    EXPECT_EQ(screen(), "15:04:05 1.2.3.4:5555 Requested GET /a b.txt\r\n"
                        "15:04:05 1.2.3.4:5555 Fully downloaded - 1.95 MB @ 4096 KB/s - /a b.txt\r\n");

    // The next request on the same connection is a new reply: it is reported again.
    log.screen.clear();
    rec.requestKind = rkPage;
    // The start of a request is what makes the log forget that the previous reply was already
    // reported.
    event(evRequestBegun);
    event(evReplySent);
    EXPECT_EQ(screen(), "15:04:05 1.2.3.4:5555 Served 1.95 MB\r\n");
}

TEST_F(LogTest, LongUrlIsLoggedWhole) {
    rec.requestKind = rkArchive;
    request.url = "/" + std::string(600, 'a') + "/~folder.tar";
    event(evStreamEnded);
    // The line break in the searched text proves that nothing was cut off the end of the address.
    EXPECT_NE(screen().find(" @ 0 KB/s - " + request.url + "\r\n"), std::string::npos);
}

// "by server", the reason and the byte count are separate pieces, each left out when its value is
// unset; the last disconnection has none of them and shows the bare word.
TEST_F(LogTest, DisconnectionAndConnectionEntries) {
    s.logConnections = s.logDisconnections = true;
    event(evConnected);
    facts.closedByServer = true;
    facts.bytesSent = 10;
    rec.disconnectReason = "kicked";
    event(evDisconnected);
    facts.closedByServer = false;
    facts.bytesSent = 0;
    rec.disconnectReason.clear();
    event(evDisconnected);
    EXPECT_EQ(screen(), "15:04:05 1.2.3.4:5555 Connected\r\n"
                        "15:04:05 1.2.3.4:5555 Disconnected by server: kicked - 10 bytes sent\r\n"
                        "15:04:05 1.2.3.4:5555 Disconnected\r\n");
}

TEST_F(LogTest, UploadEntriesUnlessRefused) {
    rec.uploadName = "a.txt";
    event(evUploadFileBegin);
    // The closing entry takes its figures from this result: 3072 bytes as 3.00 KB, and 12 as the
    // speed.
    rec.uploadResults.push_back({"a.txt", "", 12, 3072});
    event(evUploadFileEnd);
    rec.uploadName = "kiv.diff.tpl";
    // A refused upload gets neither a start nor an end entry.
    rec.uploadFailure = "File name or extension forbidden";
    event(evUploadFileBegin);
    event(evUploadFileEnd);
    log.uploads = false;
    // Cleared so that the switch alone accounts for the missing entry.
    rec.uploadFailure.clear();
    event(evUploadFileBegin);
    EXPECT_EQ(screen(), "15:04:05 1.2.3.4:5555 Uploading a.txt\r\n"
                        "15:04:05 1.2.3.4:5555 Fully uploaded -  3.00 KB @ 12 KB/s\r\n");
}

TEST_F(LogTest, RequestDumpHidesCredentials) {
    // Leaves the dump as the only entry for the request.
    s.logRequests = false;
    s.logDumpRequest = true;
    event(evRequestReady);
    EXPECT_EQ(screen(), "15:04:05 1.2.3.4:5555 Request dump\r\n> GET /a%20b.txt HTTP/1.1\r\n> Host: x\r\n"
                        "> Referer: http://r/\r\n");

    log.screen.clear();
    // Header names match in any letter case. The scheme stays readable and only what follows it is
    // replaced, and the two blanks after the first colon become one.
    request.full =
        "GET / HTTP/1.1\r\nauthorization:  Basic YW5uOnB3\r\nProxy-Authorization: Digest u=1\r\nX: y";
    event(evRequestReady);
    EXPECT_EQ(screen(),
              "15:04:05 1.2.3.4:5555 Request dump\r\n> GET / HTTP/1.1\r\n> authorization: Basic <hidden>\r\n"
              "> Proxy-Authorization: Digest <hidden>\r\n> X: y\r\n");
}

// The first 100 bytes are logged at once. The rise to 300 comes 500 ms later, within the same
// second, so it is held back; at 1200 ms the entry covers everything since the last one, 350 - 100
// = 250.
TEST_F(LogTest, ByteCountersMergeToOneEntryPerSecond) {
    s.logBytesSent = true;
    facts.bytesSent = 100;
    event(evDataSent);
    clock.advance(std::chrono::milliseconds(500));
    facts.bytesSent = 300;
    event(evDataSent);
    event(evDataSent); // nothing new
    clock.advance(std::chrono::milliseconds(700));
    facts.bytesSent = 350;
    event(evDataSent);
    EXPECT_EQ(screen(), "15:04:05 1.2.3.4:5555 Sent 100 bytes\r\n15:04:06 1.2.3.4:5555 Sent 250 bytes\r\n");

    // Counting goes on with the check mark off, so switching it on reports only new bytes.
    s.logBytesSent = false;
    facts.bytesSent = 1000;
    event(evDataSent);
    s.logBytesSent = true;
    // Moves past the one-second wait, so the single new byte is not held back.
    clock.advance(std::chrono::milliseconds(2000));
    facts.bytesSent = 1001;
    event(evDataSent);
    EXPECT_NE(screen().find("Sent 1 bytes"), std::string::npos);
}

// Each row changes one thing on a fresh fixture and sends one event. Filters on the file or its
// address silence the request but not the disconnection, and an address mask of "*" cannot match a
// server start, which has no address.
TEST_F(LogTest, Filters) {
    s.logConnections = s.logDisconnections = s.logServerStart = true;
    struct {
        const char* name;
        std::function<void(LogTest&)> setup;
        TsrvEvent event;
        bool logged;
    } cases[] = {
        {"do-not-log-address", [](LogTest& t) { t.s.doNotLogAddress = "1.2.*"; }, evConnected, false},
        {"do-not-log-address keeps server start", [](LogTest& t) { t.s.doNotLogAddress = "*"; },
         evServerStarted, true},
        {"excluded file", [](LogTest& t) { t.rec.dontLog = true; }, evRequestReady, false},
        {"excluded file still disconnects", [](LogTest& t) { t.rec.dontLog = true; }, evDisconnected, true},
        {"banned", [](LogTest& t) { t.rec.banState = bnBanned; }, evConnected, false},
        {"banned shown",
         [](LogTest& t) {
             t.rec.banState = bnBanned;
             t.s.logBanned = true;
         },
         evConnected, true},
        {"icon", [](LogTest& t) { t.request.url = "/~img12"; }, evRequestReady, false},
        {"favicon", [](LogTest& t) { t.request.url = "/x/FAVICON.ICO"; }, evRequestReady, false},
        {"icon shown",
         [](LogTest& t) {
             t.request.url = "/~img12";
             t.s.logIcons = true;
         },
         evRequestReady, true},
        {"icon url on disconnection", [](LogTest& t) { t.request.url = "/~img12"; }, evDisconnected, true},
        {"page",
         [](LogTest& t) {
             t.rec.requestKind = rkPage;
             t.s.logBrowsing = false;
         },
         evRequestReady, false},
        {"progress", [](LogTest& t) { t.request.url = "/~progress"; }, evRequestReady, false},
        {"progress shown",
         [](LogTest& t) {
             t.request.url = "/~progress";
             t.s.logProgress = true;
         },
         evRequestReady, true},
    };
    for (const auto& c : cases) {
        // Rows share the fixture, so whatever an earlier setup changed must be undone here; a new
        // filter field in a row needs its reset as well.
        s = Tsettings{};
        s.logConnections = s.logDisconnections = s.logServerStart = true;
        rec.dontLog = false;
        rec.banState = bnNone;
        rec.requestKind = rkConnected;
        request.url = "/a";
        log.screen.clear();
        c.setup(*this);
        // Sent directly with a null record, as event() would attach the test's connection.
        if (c.event == evServerStarted)
            log.logServerEvent(evServerStarted, nullptr, connFacts(nullptr));
        else
            event(c.event);
        EXPECT_EQ(!log.screen.empty(), c.logged) << c.name;
    }
}

TEST(LogHelpers, AddressName) {
    std::vector<std::string> names{"office", "10.0.*", "lan", "lan"};
    EXPECT_EQ(addressName(names, "10.0.3.4"), "office");
    EXPECT_EQ(addressName(names, "192.168.1.1"), "lan");
    EXPECT_EQ(addressName(names, "8.8.8.8"), "");
    EXPECT_EQ(addressName({"odd"}, "8.8.8.8"), "");
}

// "\r\n", "\r" and "\n" each count as one break, and a break at the very end adds no empty line.
// The parts in rest are views that own no text; here they may outlive the call because a literal
// lasts for the whole program.
TEST(LogHelpers, SplitMessage) {
    TmessageLines l = splitMessage("a\r\nb\rc\nd\r\n");
    EXPECT_EQ(l.first, "a");
    EXPECT_EQ(l.rest, (std::vector<std::string_view>{"b", "c", "d"}));
    EXPECT_TRUE(splitMessage("single").rest.empty());
}

} // namespace
} // namespace kiv
