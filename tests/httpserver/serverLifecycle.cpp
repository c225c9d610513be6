/*
 * Drives a live server through raw sockets and checks what a client sees, which events fire and
 * what state the connections are left in. Each test gets its own server from the fixture; most
 * replace the answer handler, then send bytes and run the main loop until a reply, a close or an
 * event turns up. Where something must not happen, the test runs the loop a little longer before
 * checking, since an immediate check would pass too early. Handlers run inside that same loop, on
 * the test's own thread, so they can capture locals by reference without locking.
 */
#include "platform/asyncSocket.h"
#include "serverFixture.h"

#include <stdexcept>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// The exact bytes of the default reply. The tests set only the mode and the body, so the status
// line, the content type and the length are the server's own work.
const std::string okReply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello";

class Lifecycle : public ServerTest {
protected:
    Lifecycle() {
        answer = [](ThttpConn& c) {
            c.reply.mode = rmHeadAndBody;
            c.reply.body = "hello";
        };
    }
};

TEST_F(Lifecycle, StartReportsBoundPortAndSetPortRefusesWhileActive) {
    EXPECT_TRUE(srv.active());
    // The fixture asked for port 0, and after a start port() gives the number really bound, which
    // clients need in order to connect.
    EXPECT_NE(srv.port(), "0");
    EXPECT_EQ(count(evServerStarted), 1);
    EXPECT_FALSE(srv.start("127.0.0.1")); // already active
    try {
        srv.setPort("81");
        FAIL() << "setPort succeeded while active";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "ThttpSrv: cannot change port while active");
    }
    srv.stop();
    EXPECT_FALSE(srv.active());
    EXPECT_TRUE(waitEvent(evServerStopped));
    // Allowed again once the server has stopped, and port() then returns the text just set instead
    // of the old bound number.
    srv.setPort("0");
    EXPECT_EQ(srv.port(), "0");
}

TEST_F(Lifecycle, AnyAddressListensOnEveryIpv4Address) {
    for (const char* address : {"", "*"}) {
        srv.stop();
        srv.setPort("0");
        ASSERT_TRUE(srv.start(address)) << address;
        EXPECT_EQ(srv.listener->localAddress(), "0.0.0.0");
        TrawClient& c = client();
        ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(readReply(c), okReply);
    }
}

TEST_F(Lifecycle, PortInUseFailsWithoutEvent) {
    ThttpSrv other;
    // Takes the number that the fixture's server is already listening on, so the bind has to fail.
    other.setPort(srv.port());
    int started = 0;
    // The comparison adds 0 or 1, so started counts just the one kind of event.
    other.onEvent = [&](TsrvEvent e, ThttpConn*) { started += e == evServerStarted; };
    EXPECT_FALSE(other.start("127.0.0.1"));
    EXPECT_EQ(started, 0);
}

TEST_F(Lifecycle, EventOrderOfOneGet) {
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c), okReply);
    ASSERT_TRUE(waitEvent(evReplySent));
    c.close();
    ASSERT_TRUE(waitEvent(evDisconnected));
    // The last event is the disconnection just waited for. Its pointer serves as a key to pick out
    // this connection's events and is not dereferenced, so it does not matter whether the
    // connection has been freed by now.
    std::vector<std::string> got = eventNames(events.back().conn);
    // Bytes may be reported sent in more than one piece.
    got.erase(std::unique(got.begin(), got.end()), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{"evConnected", "evDataReceived", "evRequestBegun", "evRequestReady",
                                        "evDataSent", "evStreamEnded", "evReplySent", "evDisconnected"}));
    EXPECT_EQ(srv.bytesSent, static_cast<int64_t>(okReply.size()));
    // "GET / HTTP/1.1" is 14 bytes and the two line breaks add 4.
    EXPECT_EQ(srv.bytesReceived, 18);
}

TEST_F(Lifecycle, KeepAliveRules) {
    struct Row {
        const char* request;
        bool persistentConnections;
        bool staysOpen;
    };
    const Row rows[] = {
        {"GET / HTTP/1.1\r\n\r\n", true, true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", true, false},
        {"GET / HTTP/1.0\r\n\r\n", true, false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true, true},
        {"GET / HTTP/1.1\r\n\r\n", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        // Changed while the server is running, and it applies to the requests that follow.
        srv.persistentConnections = row.persistentConnections;
        TrawClient& c = client();
        ASSERT_TRUE(c.send(row.request));
        EXPECT_EQ(readReply(c), okReply);
        if (row.staysOpen) {
            ASSERT_TRUE(c.send(row.request)); // a second request on the same connection
            EXPECT_EQ(readReply(c), okReply);
            // Gives a late close time to arrive; without it the check below could pass just before
            // the server hung up.
            runFor(mainLoop(), 50ms);
            EXPECT_FALSE(c.peerClosed());
        } else {
            // An empty result means that nothing followed the reply before the server closed.
            EXPECT_EQ(c.readUntilClose(), "");
            EXPECT_TRUE(c.peerClosed());
        }
        c.close();
    }
}

TEST_F(Lifecycle, PipelinedRequestsAnsweredInOrderAfterThePreviousReply) {
    // The size matters: the first reply cannot leave in one go, so the two requests behind it are
    // already waiting while it is still being sent. If they were handled too early, their replies
    // would land in the middle of this one.
    std::string big = patternBytes(600000); // more than one socket queue's worth
    answer = [&](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        c.reply.body = c.request.url == "/big" ? big : c.request.url;
    };
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET /big HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\n\r\nGET /three HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 600000\r\n\r\n" + big);
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\n/two");
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 6\r\n\r\n/three");
    // All three were counted on one connection, so none of them caused a reconnect.
    EXPECT_EQ(srv.conns.front()->requestCount, 3);
}

// A header that cannot be read is dropped, and a complete request behind it in the same
// receipt is answered at once, not when more bytes happen to arrive.
TEST_F(Lifecycle, ARequestBehindAnUnreadableHeaderIsAnswered) {
    answer = [](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        c.reply.body = c.request.url;
    };
    TrawClient& c = client();
    // The first header is just "GET", three characters with no blank, which parseHeader rejects.
    // The empty line after it still marks where the next request begins.
    ASSERT_TRUE(c.send("GET\r\n\r\nGET /after HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 6\r\n\r\n/after");
}

// Its end cannot be found, so neither can the next request: a 501, and the connection closes.
TEST_F(Lifecycle, AChunkedBodyIsRefusedAndTheConnectionClosed) {
    answer = [](ThttpConn& c) { c.reply.mode = rmHeadAndBody; };
    TrawClient& c = client();
    // The chunked body is complete and empty, and a valid request follows it. Reading until the
    // close would catch any reply to that request.
    ASSERT_TRUE(c.send("POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
                       "GET /hidden HTTP/1.1\r\n\r\n"));
    const std::string got = c.readUntilClose();
    EXPECT_TRUE(got.starts_with("HTTP/1.1 501 Not Implemented\r\n")) << got;
    EXPECT_EQ(got.find("/hidden"), std::string::npos) << got;
    EXPECT_TRUE(c.peerClosed());
    // The 501 comes from the server itself; the handler is never asked.
    EXPECT_EQ(count(evRequestReady), 0);
}

TEST_F(Lifecycle, IgnoreSendsNothingAndKeepsTheConnectionOpen) {
    answer = [](ThttpConn&) {}; // the mode stays rmIgnore
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(waitEvent(evRequestReady));
    runFor(mainLoop(), 100ms);
    EXPECT_EQ(c.readAvailable(), "");
    EXPECT_FALSE(c.peerClosed());
    // The connection stays in this state, with the request still waiting for an answer.
    EXPECT_EQ(srv.conns.front()->state, csRequestReady);
}

TEST_F(Lifecycle, RefusedAtConnectIsClosedBeforeAnyRequest) {
    onAnyEvent = [](TsrvEvent e, ThttpConn& c) {
        // Setting the mode at evConnected is enough to refuse a client; the server closes before
        // it reads anything, which the zero counts below confirm.
        if (e == evConnected) c.reply.mode = rmClose;
    };
    TrawClient& c = client();
    // The result is not checked because the server may already have closed its end.
    c.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(c.readUntilClose(), "");
    c.close();
    EXPECT_TRUE(waitEvent(evDisconnected));
    EXPECT_EQ(count(evRequestBegun), 0);
    EXPECT_EQ(count(evDataReceived), 0);
}

TEST_F(Lifecycle, ClientThatFloodsTheBufferIsDroppedWithoutReply) {
    answer = [](ThttpConn&) {}; // ignored: nothing consumes what follows
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(waitEvent(evRequestReady));
    // An ignored request leaves the connection waiting, so these bytes pile up until they pass
    // maxBuffer. The send may itself fail when the server drops the connection, so its result is
    // not checked.
    c.send(std::string(ThttpConn::maxBuffer + 1000, 'x'), 2000ms);
    EXPECT_EQ(c.readUntilClose(), "");
    EXPECT_TRUE(c.peerClosed());
    EXPECT_TRUE(waitEvent(evDisconnected));
}

TEST_F(Lifecycle, CtrlCInAnUnfinishedHeaderClosesWithoutReply) {
    TrawClient& c = client();
    // The byte 3 arrives before the header's empty line, so no request is ever ready.
    ASSERT_TRUE(c.send("GET / HT\x03"));
    EXPECT_EQ(c.readUntilClose(), "");
    c.close();
    EXPECT_TRUE(waitEvent(evDisconnected));
    EXPECT_EQ(count(evRequestReady), 0);
}

TEST_F(Lifecycle, PeerClosingMidReplyGivesOneDisconnection) {
    // 8 << 20 is 8388608 bytes, so after the client has read 100000 of them most of the reply is
    // still to come when it aborts.
    std::string big = patternBytes(8 << 20);
    answer = [&](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        c.reply.body = big;
    };
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    c.readCount(100000);
    c.abort();
    ASSERT_TRUE(waitEvent(evDisconnected));
    // Leaves time for a second evDisconnected to show up, and for the closed connection to be
    // freed.
    runFor(mainLoop(), 100ms);
    EXPECT_EQ(count(evDisconnected), 1);
    EXPECT_EQ(count(evReplySent), 0);
    EXPECT_TRUE(srv.conns.empty());
    EXPECT_TRUE(srv.offlines.empty()); // freed by the tick
}

TEST_F(Lifecycle, LockedConnectionIsRetiredOnlyAfterItsHandlerReturns) {
    // Closed connections now stay in offlines until the test destroys them, so their retirement
    // can be observed.
    srv.autoFreeDisconnected = false;
    bool closedInside = false;
    answer = [&](ThttpConn& c) {
        // The handler pumps messages, as long operations do, while the peer goes away.
        clients.front()->abort();
        closedInside = waitFor(
            mainLoop(), [&] { return c.state == csClosed; }, 2000ms);
        runFor(mainLoop(), 50ms); // several ticks
        // The socket is already closed, but the event is held back while the handler is still
        // using the connection.
        EXPECT_EQ(count(evDisconnected), 0);
        // Destroying the connection here would pull it out from under its own handler, so destroy
        // throws instead.
        EXPECT_THROW(ThttpConn::destroy(&c), std::logic_error);
    };
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(waitEvent(evDisconnected));
    EXPECT_TRUE(closedInside);
    ASSERT_EQ(srv.offlines.size(), 1u);
    // Allowed now that the handler has returned, and it also takes the connection off the list.
    ThttpConn::destroy(srv.offlines.front());
    EXPECT_TRUE(srv.offlines.empty());
}

TEST_F(Lifecycle, PropagatedExceptionAbortsTheConnection) {
    // An exception from evRequestReady travels on to the loop's error handler, and the client gets
    // a close instead of a reply.
    answer = [](ThttpConn&) { throw std::runtime_error("handler failed"); };
    std::string reported;
    mainLoop().setErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reported = x.what();
        }
    });
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(c.readUntilClose(), "");
    EXPECT_TRUE(waitEvent(evDisconnected));
    EXPECT_EQ(reported, "handler failed");
    // The main loop is shared with other tests, while the handler captures the local variable
    // reported, so it must be removed before this test returns.
    mainLoop().setErrorHandler(nullptr);
}

TEST_F(Lifecycle, DisconnectAllWaitsForEveryConnection) {
    TrawClient& a = client();
    TrawClient& b = client();
    // connect() can succeed before the server has accepted, so both must be in conns before they
    // are all disconnected.
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.conns.size() == 2; }));
    // The clients close as soon as they see the server's end.
    a.shutdownWrite();
    b.shutdownWrite();
    srv.disconnectAll(true);
    // The loop is not run between the call and this check, so the waiting must have happened
    // inside disconnectAll.
    for (ThttpConn* c : srv.conns)
        EXPECT_EQ(c->state, csClosed);
}

} // namespace
} // namespace kiv
