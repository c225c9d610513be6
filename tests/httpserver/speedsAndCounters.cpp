/*
 * Checks the transfer figures of a server and what becomes of exceptions thrown by event handlers.
 * The server in the first test takes its time from a fake clock, so the expected speeds are exact;
 * the sockets and the main loop still run in real time. The clock is therefore advanced first, and
 * the loop is then run until the server has noticed.
 */
#include "httpserver/httpSrv.h"
#include "support/fakeClock.h"
#include "support/rawClient.h"
#include "support/waitFor.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Speeds are bytes moved since the last measurement over the time the injected clock says
// passed; the server's figures are the sums over its connections.
TEST(SpeedsAndCounters, MeasuredOncePerSecondOfTheClock) {
    TfakeClock clock;
    ThttpSrv srv(mainLoop(), clock);
    std::string body(30000, 'b');
    srv.onEvent = [&](TsrvEvent e, ThttpConn* c) {
        if (e == evRequestReady) {
            c->reply.mode = rmHeadAndBody;
            c->reply.body = body;
        }
    };
    srv.setPort("0");
    ASSERT_TRUE(srv.start("127.0.0.1"));
    TrawClient client;
    ASSERT_TRUE(client.connect(static_cast<uint16_t>(std::stoi(srv.port()))));
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(client.send(request));
    std::string head = client.readUntil("\r\n\r\n");
    ASSERT_EQ(client.readCount(body.size()).size(), body.size());
    // The loop runs for 30 real milliseconds, but the fake clock stands still, so no measurement
    // is due.
    runFor(mainLoop(), 30ms);
    EXPECT_EQ(srv.speedOut, 0); // no second has passed on the clock yet

    clock.advance(2s);
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.speedOut > 0; }));
    const double sent = static_cast<double>(head.size() + body.size());
    // Two seconds passed in a single step, so the bytes are divided by 2 and not by 1; the 18
    // bytes of the request likewise give a speedIn of 9.
    EXPECT_DOUBLE_EQ(srv.speedOut, sent / 2);
    EXPECT_DOUBLE_EQ(srv.speedIn, request.size() / 2.0);
    EXPECT_EQ(srv.bytesSent, static_cast<int64_t>(sent));
    EXPECT_EQ(srv.conns.front()->speedOut, srv.speedOut);

    clock.advance(1s); // nothing moved in this second
    // An idle second must bring the speed back to zero instead of leaving the last figure
    // standing.
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.speedOut == 0; }));
    client.close();
    waitFor(mainLoop(), [&] { return srv.conns.empty(); });
}

TEST(SpeedsAndCounters, ExceptionsOfDiscardedEventsAreDropped) {
    ThttpSrv srv;
    srv.onEvent = [&](TsrvEvent e, ThttpConn* c) {
        // These exceptions must neither stop the server nor cost the client its connection, so the
        // request below is answered as usual.
        if (e == evServerStarted || e == evConnected) throw std::runtime_error("dropped");
        if (e == evRequestReady) {
            c->reply.mode = rmHeadAndBody;
            c->reply.body = "ok";
        }
    };
    srv.setPort("0");
    ASSERT_TRUE(srv.start("127.0.0.1"));
    TrawClient client;
    ASSERT_TRUE(client.connect(static_cast<uint16_t>(std::stoi(srv.port()))));
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(client.readUntil("ok"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok");
    // The lock taken around a handler is released even when the handler throws; otherwise the
    // connection could never be retired.
    EXPECT_EQ(srv.conns.front()->lockCount, 0);
    client.close();
    waitFor(mainLoop(), [&] { return srv.conns.empty(); });
}

} // namespace
} // namespace kiv
