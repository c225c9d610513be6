// The socket's shortcuts for a server's hot path: accepting straight into a socket, handing the
// queue over at once with sendNow(), and reading a body straight into the queue.

#include "platform/asyncSocket.h"
#include "support/rawClient.h"
#include "support/waitFor.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace kiv {
namespace {

// A listener whose connections are taken with acceptConnection(), and one client.
struct FastPathTest : ::testing::Test {
    TeventLoop loop;
    TasyncSocket listener{loop};
    std::unique_ptr<TasyncSocket> server;
    TrawClient client{loop};
    size_t bytesSent = 0;
    int allSent = 0;
    int accepted = 0;

    void SetUp() override {
        listener.setAddress("127.0.0.1");
        ASSERT_TRUE(listener.listen()) << listener.lastErrorText();
        listener.onConnectionAvailable = [this] {
            while (auto s = listener.acceptConnection()) {
                ++accepted;
                server = std::move(s);
                server->onBytesSent = [this](size_t n) { bytesSent += n; };
                server->onAllSent = [this] { ++allSent; };
            }
        };
        ASSERT_TRUE(client.connect(listener.localPort()));
        ASSERT_TRUE(waitFor(loop, [&] { return server != nullptr; }));
    }

    // Runs `f` from a loop callback, as the server's code always runs.
    template <class F> void inCallback(F f) {
        bool done = false;
        loop.post([&] {
            f();
            done = true;
        });
        ASSERT_TRUE(waitFor(loop, [&] { return done; }));
    }
};

TEST_F(FastPathTest, AcceptedConnectionIsReadyWithItsPeerAndNoDelay) {
    EXPECT_EQ(accepted, 1);
    EXPECT_TRUE(server->connected());
    EXPECT_EQ(server->peerAddress(), "127.0.0.1");
    EXPECT_EQ(server->peerPort(), client.localPort());
    int noDelay = 0;
    socklen_t len = sizeof noDelay;
    ASSERT_EQ(getsockopt(server->handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
    EXPECT_NE(noDelay, 0);
    EXPECT_EQ(listener.acceptConnection(), nullptr); // nobody else waiting

    std::string received;
    server->onDataAvailable = [&] { server->receive(received); };
    ASSERT_TRUE(client.send("ping"));
    ASSERT_TRUE(waitFor(loop, [&] { return received == "ping"; }));

    // A second connection gets the same, whatever the listener learnt from the first.
    TrawClient second{loop};
    ASSERT_TRUE(second.connect(listener.localPort()));
    ASSERT_TRUE(waitFor(loop, [&] { return accepted == 2; }));
    EXPECT_EQ(server->peerPort(), second.localPort());
    ASSERT_EQ(getsockopt(server->handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
    EXPECT_NE(noDelay, 0);
}

TEST_F(FastPathTest, SendNowReportsAtOnceAndSparesTheNotification) {
    inCallback([&] {
        EXPECT_EQ(server->send("hello"), 5u);
        EXPECT_EQ(bytesSent, 0u); // gathered until the callback ends...
        EXPECT_TRUE(server->sendNow());
        EXPECT_EQ(bytesSent, 5u); // ...unless handed over now
        EXPECT_EQ(server->queuedBytes(), 0u);
    });
    EXPECT_EQ(client.readCount(5), "hello");
    runFor(loop, 20ms);
    EXPECT_EQ(allSent, 0);

    // Sent but not sent now: the notification comes as before.
    inCallback([&] { server->send("again"); });
    EXPECT_EQ(client.readCount(5), "again");
    ASSERT_TRUE(waitFor(loop, [&] { return allSent == 1; }));
}

TEST(SocketSendNow, FullKernelBufferLeavesTheRestToTheNotification) {
    TeventLoop loop;
    TasyncSocket listener{loop};
    listener.setAddress("127.0.0.1");
    ASSERT_TRUE(listener.listen());
    std::unique_ptr<TasyncSocket> server;
    listener.onConnectionAvailable = [&] { server = listener.acceptConnection(); };
    TrawClient client{loop};
    client.setReceiveBuffer(4096);
    ASSERT_TRUE(client.connect(listener.localPort()));
    ASSERT_TRUE(waitFor(loop, [&] { return server != nullptr; }));
    ASSERT_TRUE(server->setSendBufferSize(4096));
    int allSent = 0;
    server->onAllSent = [&] { ++allSent; };
    const std::string data(200000, 'x');
    bool drained = true;
    loop.post([&] {
        ASSERT_EQ(server->send(data), data.size());
        drained = server->sendNow();
    });
    EXPECT_EQ(client.readCount(data.size(), 10s).size(), data.size());
    EXPECT_FALSE(drained);
    ASSERT_TRUE(waitFor(loop, [&] { return allSent == 1; }));
}

TEST_F(FastPathTest, SendNowWhileClosingSendsTheFinBehindTheBytes) {
    inCallback([&] {
        server->send("last");
        server->shutdown();
        EXPECT_TRUE(server->sendNow());
        // Bytes and end are with the client before the callback returns (loopback delivers at
        // once), so the client's own reads, which do not run the loop, find both.
        char buf[16];
        EXPECT_EQ(::recv(client.fd(), buf, sizeof buf, MSG_DONTWAIT), 4);
        EXPECT_EQ(::recv(client.fd(), buf, sizeof buf, MSG_DONTWAIT), 0);
    });
}

TEST_F(FastPathTest, SendBufferFillsTheQueueInPlaceAndKeepsWhatWasCommitted) {
    inCallback([&] {
        server->send("head:");
        std::span<char> room = server->sendBuffer(10);
        ASSERT_EQ(room.size(), 10u);
        std::memcpy(room.data(), "0123456789", 10);
        server->commitSend(4); // only four were good
        EXPECT_EQ(server->queuedBytes(), 9u);
        std::span<char> unused = server->sendBuffer(100);
        ASSERT_EQ(unused.size(), 100u);
        server->commitSend(0);
        EXPECT_EQ(server->queuedBytes(), 9u);
        // A large reservation starts a chunk of its own; nothing of it may leave uncommitted.
        std::span<char> big = server->sendBuffer(100000);
        ASSERT_EQ(big.size(), 100000u);
        std::memset(big.data(), 'b', big.size());
        server->commitSend(3);
        server->send("!");
    });
    EXPECT_EQ(client.readCount(13), "head:0123bbb!");
    ASSERT_TRUE(waitFor(loop, [&] { return bytesSent == 13; }));
}

TEST_F(FastPathTest, SendBufferIsBoundByTheQueueAndEmptyWhenClosing) {
    server->setSendQueueLimit(1000);
    inCallback([&] {
        server->send(std::string(600, 'a'));
        EXPECT_EQ(server->sendBuffer(1000).size(), 400u);
        server->commitSend(0);
        server->shutdown();
        EXPECT_TRUE(server->sendBuffer(10).empty());
    });
    EXPECT_EQ(client.readUntilClose(2s), std::string(600, 'a'));
}

} // namespace
} // namespace kiv
