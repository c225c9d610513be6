// The log and the counters fed by a real server on 127.0.0.1: what they read of live
// connections through the facts of each event.

#include "httpserver/httpSrv.h"
#include "logTestFixture.h"
#include "options/statistics.h"
#include "platform/eventLoop.h"
#include "support/rawClient.h"
#include "support/waitFor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace kiv {
namespace {

// Stands in for the program between server and log: the server's events go to handle, which keeps
// a record per connection, fills in the reply and then passes the event to the log.
class LogServerTest : public LogTest {
public:
    void SetUp() override {
        // Must come first, as the settings below build on what it prepares, such as dir.
        LogTest::SetUp();
        s.logConnections = s.logDisconnections = s.logReplies = true;
        s.logFileName = dir + "/access.log";
        s.logApacheFormat = "%h %m %s %b %u %p \\\"%r\\\" %{Host}i";
        srv.onEvent = [this](TsrvEvent e, ThttpConn* c) { handle(e, c); };
        // Port 0 lets the system choose a free one; port() reads back the choice.
        srv.setPort("0");
        ASSERT_TRUE(srv.start("127.0.0.1"));
        stats.srv = &srv;
    }
    void TearDown() override {
        // Detached first, so that the connections closed below no longer reach handle and the log
        // while the fixture is being taken down.
        srv.onEvent = nullptr;
        srv.stop();
        srv.disconnectAll(true);
        LogTest::TearDown();
    }

    // Server-wide events come without a connection, and the log then gets a null record.
    void handle(TsrvEvent e, ThttpConn* c) {
        TconnRecord* r = nullptr;
        if (c) {
            if (e == evConnected) {
                // The record must exist before recordOf is called below, already for the
                // evConnected event itself.
                records.push_back(std::make_unique<TconnRecord>());
                records.back()->conn = c;
                records.back()->address = c->address;
                // Only borrowed: the vector owns the record, and since it holds pointers, the
                // record stays in place when the vector grows.
                c->data = records.back().get();
            }
            r = recordOf(*c);
        }
        if (e == evRequestReady) {
            r->countAsDownload = c->request.url == "/file";
            // Asked after countAsDownload is set, so the request being handled is included.
            downloadsSeen = downloads(srv, "127.0.0.1", "ann");
            c->reply.mode = c->request.method == ThttpMethod::HEAD ? rmHeadOnly : rmHeadAndBody;
            c->reply.body = "hello";
        }
        // Comes after the reply is filled in, because whether a request is logged can depend on
        // the reply mode.
        log.logServerEvent(e, r);
        // Cleared only now, as the entry for the disconnection still needs the record.
        if (e == evDisconnected) c->data = nullptr;
    }
    uint16_t port() const { return uint16_t(std::stoi(srv.port())); }

    ThttpSrv srv;
    Tstatistics stats;
    std::vector<std::unique_ptr<TconnRecord>> records;
    // Starts at -1 to tell "no request arrived" from "no downloads".
    int downloadsSeen = -1;
};

TEST_F(LogServerTest, RequestOverARealConnection) {
    TrawClient client;
    ASSERT_TRUE(client.connect(port()));
    // "ann:pw" in Basic authorization.
    ASSERT_TRUE(client.send("GET /file HTTP/1.1\r\nHost: here\r\nAuthorization: Basic YW5uOnB3\r\n\r\n"));
    std::string reply = client.readUntil("hello");
    EXPECT_NE(reply.find("hello"), std::string::npos);
    EXPECT_EQ(downloadsSeen, 1);
    EXPECT_EQ(distinctAddresses(srv, false, true), 1);
    EXPECT_EQ(stats.trayNumber("connections"), 1);
    // More than the five bytes of "hello", because the header counts too.
    EXPECT_GT(stats.totalOut(), 5);
    const std::string where = "127.0.0.1:" + std::to_string(client.localPort());
    client.close();
    // The server notices the closing only when the main loop runs, which waitFor takes care of.
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return screen().find("Disconnected") != std::string::npos; }));

    const std::string who = "ann@" + where;
    const std::string text = screen();
    EXPECT_NE(text.find(where + " Connected\r\n"), std::string::npos) << text; // no request, no user yet
    EXPECT_NE(text.find(who + " Requested GET /file\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(who + " Served 5 B\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(who + " Disconnected - "), std::string::npos) << text;
    EXPECT_EQ(file("access.log"),
              "127.0.0.1 GET 200 5 ann " + srv.port() + " \"GET /file HTTP/1.1\" here\r\n");
}

// Each request of a kept-alive connection has its line with the status that went out: a part
// of the body is a 206, and a HEAD is served (and logged) once its header is sent.
TEST_F(LogServerTest, EveryReplyOfAConnectionHasItsLine) {
    TrawClient client;
    ASSERT_TRUE(client.connect(port()));
    // All three requests are sent at once. Bytes 1-2 of "hello" are "el" and HEAD has no body, so
    // only the last reply can end in "hello".
    ASSERT_TRUE(client.send("GET /page HTTP/1.1\r\nRange: bytes=1-2\r\n\r\n"
                            "HEAD /page HTTP/1.1\r\n\r\nGET /page HTTP/1.1\r\n\r\n"));
    std::string got;
    ASSERT_TRUE(waitFor(mainLoop(), [&] {
        got += client.readAvailable();
        return got.ends_with("hello");
    })) << got;
    std::string lines;
    // The client may have its bytes before the last line is written, so the file is polled too.
    ASSERT_TRUE(waitFor(mainLoop(), [&] {
        lines = file("access.log");
        return std::count(lines.begin(), lines.end(), '\n') == 3;
    })) << lines;
    const std::string noUser = " " + srv.port();
    // Without a Host header the last field is empty, which leaves the blank before the line break.
    EXPECT_EQ(lines, "127.0.0.1 GET 206 2 -" + noUser +
                         " \"GET /page HTTP/1.1\" \r\n"
                         "127.0.0.1 HEAD 200 - -" +
                         noUser +
                         " \"HEAD /page HTTP/1.1\" \r\n"
                         "127.0.0.1 GET 200 5 -" +
                         noUser + " \"GET /page HTTP/1.1\" \r\n");
    EXPECT_NE(screen().find("Served head"), std::string::npos) << screen();
}

// Events whose entries are all off are skipped quickly, but what they must still do is done: the
// byte counter keeps up, so an entry switched on later counts only what follows.
TEST_F(LogServerTest, EntriesSwitchedOnLaterStartFromTheRightPlace) {
    s.logConnections = s.logDisconnections = s.logReplies = s.logRequests = false;
    s.logBytesSent = s.logBytesReceived = false;
    // SetUp named a file for the Apache lines; with it these requests would still have something
    // to write.
    s.logFileName.clear();
    TrawClient client;
    ASSERT_TRUE(client.connect(port()));
    const std::string request = "GET /page HTTP/1.1\r\nHost: here\r\n\r\n";
    // Two equal requests, so that half of what comes back is the size of one reply.
    ASSERT_TRUE(client.send(request + request));
    std::string two;
    ASSERT_TRUE(waitFor(mainLoop(), [&] {
        two += client.readAvailable();
        // Looks for the second "hello", one character past the first. If there is none yet, npos +
        // 1 is 0 and the search simply fails again.
        return two.size() >= 2 && two.find("hello", two.find("hello") + 1) != std::string::npos;
    }));
    EXPECT_EQ(screen(), "");

    s.logBytesSent = true;
    ASSERT_TRUE(client.send(request));
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return screen().find("Sent ") != std::string::npos; }));
    // Had the counter stood still meanwhile, this entry would include the first two replies: 300
    // bytes instead of 100, if a reply took 100.
    EXPECT_NE(screen().find("Sent " + std::to_string(two.size() / 2) + " bytes"), std::string::npos)
        << screen();
}

} // namespace
} // namespace kiv
