/*
 * Drives the socket class over real loopback connections: listening, sending, sending files,
 * suspended reading and the ways a connection can end. Most tests share a fixture whose listener
 * hands an accepted connection to a server socket, with a raw client as the peer. Everything runs
 * on one private event loop, so notifications arrive only while a test lets that loop run. Tests
 * call connect() before they touch the server socket, and many then replace its callbacks with
 * their own.
 */
#include "platform/asyncSocket.h"

#include "support/rawClient.h"
#include "support/waitFor.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace kiv {
namespace {

// Makes text in which lost, repeated or swapped pieces show. Steps of 7 visit all 26 letters
// before repeating, and i / 251 shifts the sequence by one letter every 251 bytes: index 0 gives
// 'a', 1 gives 'h', and 251 gives 'q' where the plain steps would give 'p'.
std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// A listener on 127.0.0.1, port 0, the server side of one accepted connection, and a raw client,
// all on a private loop. Counts what the server socket reports.
struct SocketTest : ::testing::Test {
    TeventLoop loop;
    TasyncSocket listener{loop};
    std::unique_ptr<TasyncSocket> server;
    TrawClient client{loop};
    std::string received;
    size_t bytesSent = 0;
    int allSent = 0;
    int closedCount = 0;
    // Starts at -1 so that "not reported yet" differs from a close reported with error 0.
    int closedError = -1;
    bool insideSend = false;
    // Stays true once an all-sent notification has arrived during a send() call, which would mean
    // that it was not posted to the loop.
    bool allSentInsideSend = false;

    void SetUp() override {
        listener.setAddress("127.0.0.1");
        // Port 0 lets the system choose a free port, which localPort() then tells.
        listener.setPort("0");
        ASSERT_TRUE(listener.listen()) << listener.lastErrorText();
        listener.onConnectionAvailable = [this] {
            const TsocketHandle handle = listener.accept();
            // With no handle there is nothing to attach, so the server pointer keeps its old value
            // and a later notification can try again.
            if (handle == invalidSocket) return;
            server = std::make_unique<TasyncSocket>(loop);
            ASSERT_TRUE(server->attach(handle));
            server->onDataAvailable = [this] { server->receive(received); };
            server->onBytesSent = [this](size_t n) { bytesSent += n; };
            server->onAllSent = [this] {
                ++allSent;
                allSentInsideSend |= insideSend;
            };
            server->onClosed = [this](int error) {
                ++closedCount;
                closedError = error;
            };
        };
    }

    // The client's connect can succeed before the listener's callback has run, so the loop runs
    // until the server socket exists. Before that the pointer is null and its callbacks cannot be
    // replaced.
    void connect() {
        ASSERT_TRUE(client.connect(listener.localPort()));
        ASSERT_TRUE(waitFor(loop, [&] { return server != nullptr; }));
    }

    // Marks the time spent inside the socket's send(), so that the fixture's onAllSent can tell a
    // direct call from a posted one.
    size_t send(std::string_view data) {
        insideSend = true;
        const size_t n = server->send(data);
        insideSend = false;
        return n;
    }

    // Offers `data` the way the server does: as much as is accepted, the rest after onAllSent.
    void sendAll(const std::string& data, size_t offer = 1 << 20) {
        size_t offset = 0;
        auto more = [&, this] {
            while (offset < data.size()) {
                const size_t n = send(std::string_view(data).substr(offset, offer));
                offset += n;
                if (n == 0) return;
            }
        };
        auto previous = server->onAllSent;
        server->onAllSent = [&, previous] {
            previous();
            more();
        };
        more();
        while (offset < data.size() && waitFor(
                                           loop, [&] { return offset == data.size(); }, 10s)) {
        }
        server->onAllSent = previous;
    }
};

TEST_F(SocketTest, ListensOnAChosenPortAndKnowsBothEnds) {
    EXPECT_TRUE(listener.listening());
    EXPECT_NE(listener.localPort(), 0);
    connect();
    EXPECT_TRUE(server->connected());
    EXPECT_EQ(server->peerAddress(), "127.0.0.1");
    EXPECT_EQ(server->peerPort(), client.localPort());
    EXPECT_EQ(server->localPort(), listener.localPort());
}

TEST(Socket, ListenFailuresAreReportedNotThrown) {
    TeventLoop loop;
    TasyncSocket first{loop}, second{loop}, bad{loop}, badPort{loop};
    first.setAddress("127.0.0.1");
    ASSERT_TRUE(first.listen());
    second.setAddress("127.0.0.1");
    second.setPort(first.localPort());
    EXPECT_FALSE(second.listen());
    // The port is the one the first socket already listens on.
    EXPECT_EQ(second.lastError(), EADDRINUSE);
    bad.setAddress("not-an-address");
    EXPECT_FALSE(bad.listen());
    // Above 65535, the highest port number there is.
    badPort.setPort("70000");
    EXPECT_FALSE(badPort.listen());
    EXPECT_FALSE(first.listen()); // already listening
}

TEST(Socket, ListensOnEveryAddressAndOnIpv6Loopback) {
    TeventLoop loop;
    TasyncSocket any{loop};
    any.setAddress("*");
    ASSERT_TRUE(any.listen());
    EXPECT_EQ(any.localAddress(), "0.0.0.0");

    TasyncSocket v6{loop};
    v6.setAddress("::1");
    if (!v6.listen()) GTEST_SKIP() << "no IPv6 loopback here";
    std::unique_ptr<TasyncSocket> conn;
    v6.onConnectionAvailable = [&] {
        conn = std::make_unique<TasyncSocket>(loop);
        conn->attach(v6.accept());
    };
    TrawClient client{loop};
    ASSERT_TRUE(client.connect(v6.localPort(), "::1"));
    ASSERT_TRUE(waitFor(loop, [&] { return conn != nullptr; }));
    EXPECT_EQ(conn->peerAddress(), "::1");
}

TEST_F(SocketTest, EchoesBytesSentInFragments) {
    connect();
    // Replaces the fixture's handler, which would only collect the bytes. The message comes in
    // single bytes, and however they are grouped on arrival, the echo must keep their order.
    server->onDataAvailable = [this] { server->send(server->receiveAll()); };
    const std::string message = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    for (char c : message)
        ASSERT_TRUE(client.send(std::string(1, c)));
    EXPECT_EQ(client.readCount(message.size()), message);
}

TEST_F(SocketTest, SendsOfOneDispatchLeaveTogetherAndAllSentIsPosted) {
    connect();
    server->onDataAvailable = [this] {
        server->receiveAll();
        // The header is 38 bytes long, 17 + 19 + 2 with the line ends, and the body adds 5, which
        // makes the 43 expected below.
        EXPECT_EQ(send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"), 38u);
        EXPECT_EQ(send("hello"), 5u);
    };
    ASSERT_TRUE(client.send("x"));
    EXPECT_EQ(client.readCount(43), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    // Two sends in one callback bring a single all-sent notification.
    ASSERT_TRUE(waitFor(loop, [&] { return allSent == 1; }));
    EXPECT_EQ(bytesSent, 43u);
    EXPECT_FALSE(allSentInsideSend);
}

TEST_F(SocketTest, LargeSendThroughATinySendBufferArrivesWholeAndCounted) {
    client.setReceiveBuffer(4096);
    connect();
    ASSERT_TRUE(server->setSendBufferSize(4096));
    EXPECT_GT(server->sendBufferSize(), 0);
    // Caps what one send() accepts at 65536 bytes, although 200000 are offered at a time.
    server->setSendQueueLimit(64 * 1024);
    // The 17 extra bytes keep the size from being a multiple of the queue limit, so the transfer
    // also ends with a partly filled queue.
    const std::string data = pattern(3 * 1024 * 1024 + 17);
    std::string got;
    // The client reads slowly while the server offers more than fits.
    size_t offset = 0;
    server->onAllSent = [&] {
        ++allSent;
        while (offset < data.size()) {
            const size_t n = server->send(std::string_view(data).substr(offset, 200000));
            EXPECT_LE(n, 64u * 1024);
            offset += n;
            // Nothing accepted means the queue is full. The next all-sent notification calls this
            // handler again and it goes on from offset.
            if (n == 0) break;
        }
    };
    // Called by hand to start the transfer, since the notification comes only after something has
    // been sent.
    server->onAllSent();
    got = client.readCount(data.size(), 20s);
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    // The client may hold the last bytes before the server's count of them has been reported, so
    // the count is waited for.
    ASSERT_TRUE(waitFor(loop, [&] { return bytesSent == data.size(); }));
    EXPECT_EQ(server->queuedBytes(), 0u);
}

TEST_F(SocketTest, SendFileSendsTheRangeAfterQueuedBytes) {
    connect();
    // An array and not a pointer to a literal, because mkstemp() writes the chosen name over the X
    // characters.
    char path[] = "/tmp/kivSendFileXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file lives on through its descriptor until that is closed, so nothing stays behind even
    // if an assertion ends the test early.
    unlink(path);
    const std::string content = pattern(2 * 1024 * 1024);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    const off_t first = 1000;
    // The range starts at 1000 and ends 4000 bytes before the end of the file, so sending too much
    // at either end would show.
    const size_t count = content.size() - 5000;

    off_t offset = first;
    size_t left = count;
    auto more = [&] {
        while (left > 0) {
            const size_t n = server->sendFile(fd, offset, left);
            offset += static_cast<off_t>(n);
            left -= n;
            // Zero means no room at present. offset and left are captured by reference, so the
            // copy stored in onAllSent continues from the same place.
            if (n == 0) return;
        }
    };
    server->onAllSent = more;
    // Header and first file part are queued in one callback, which tests that file bytes stay
    // behind bytes queued earlier.
    loop.post([&] {
        server->send("header\r\n");
        more();
    });
    const std::string got = client.readCount(8 + count, 20s);
    EXPECT_EQ(got.substr(0, 8), "header\r\n");
    EXPECT_TRUE(got.substr(8) == content.substr(first, count));
    ASSERT_TRUE(waitFor(loop, [&] { return bytesSent == 8 + count; }));
    ::close(fd);
}

TEST_F(SocketTest, SendFileReadsFilesTheKernelCannotSendDirectly) {
    connect();
    const int fd = ::open("/proc/self/environ", O_RDONLY | O_CLOEXEC); // sendfile gives EINVAL
    ASSERT_GE(fd, 0);
    std::string content(1 << 16, '\0');
    // Files under /proc report no useful size, so the content is read first to learn its length.
    // pread() leaves the file position where it was.
    const ssize_t size = pread(fd, content.data(), content.size(), 0);
    ASSERT_GT(size, 0);
    content.resize(static_cast<size_t>(size));
    size_t sent = 0;
    loop.post([&] { sent = server->sendFile(fd, 0, content.size()); });
    EXPECT_EQ(client.readCount(content.size()), content);
    EXPECT_EQ(sent, content.size());
    ::close(fd);
}

// Bytes accepted just before a graceful close still reach the peer, which then sees the end.
class CloseKeepsQueuedBytes : public SocketTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseKeepsQueuedBytes, QueuedDataArrivesBeforeTheEnd) {
    client.setReceiveBuffer(8192);
    connect();
    // 4 MiB of room lets the whole 2 MiB be accepted by one send(), so nearly all of it is still
    // queued when the close is asked for.
    server->setSendQueueLimit(4 << 20);
    const std::string data = pattern(2 << 20);
    const bool delayed = GetParam();
    loop.post([&] {
        ASSERT_EQ(server->send(data), data.size());
        if (delayed) {
            server->closeDelayed();
        } else {
            server->shutdown();
            EXPECT_EQ(server->send("late"), 0u); // nothing more once closing
        }
    });
    const std::string got = client.readUntilClose(20s);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    // A graceful close waits for the peer's end as well, so the closed notification is expected
    // after this.
    client.close();
    ASSERT_TRUE(waitFor(loop, [&] { return closedCount == 1; }));
    EXPECT_TRUE(server->closed());
    // Runs on for a while so that a second closed notification would be noticed.
    runFor(loop, 20ms);
    EXPECT_EQ(closedCount, 1);
}

// Runs the test twice: false takes shutdown() and true takes closeDelayed().
INSTANTIATE_TEST_SUITE_P(ShutdownOrDelayedClose, CloseKeepsQueuedBytes, ::testing::Bool());

TEST_F(SocketTest, RequestsStillInFlightDoNotDestroyTheLastReply) {
    client.setReceiveBuffer(8192);
    connect();
    server->setSendQueueLimit(4 << 20);
    const std::string reply = pattern(1 << 20);
    server->onDataAvailable = [&] {
        if (server->receiveAll().starts_with("first")) {
            send(reply);
            server->shutdown();
        }
    };
    ASSERT_TRUE(client.send("first request"));
    // Gives the server time to answer and shut down before the second request is sent. With TCP,
    // closing a socket that has unread input can send a reset, which may destroy reply bytes the
    // peer has not read yet.
    runFor(loop, 20ms);
    ASSERT_TRUE(client.send("second request, which nobody will read")); // arrives after the close
    const std::string got = client.readUntilClose(10s);
    EXPECT_FALSE(client.wasReset());
    EXPECT_EQ(got.size(), reply.size());
    EXPECT_TRUE(got == reply);
}

TEST_F(SocketTest, GracefulCloseGivesUpOnAPeerThatNeverCloses) {
    connect();
    server->setCloseTimeouts(1000ms, 50ms);
    server->shutdown();
    EXPECT_EQ(client.readUntilClose(2s), ""); // our FIN arrives; the client keeps its side open
    // The client never closes, so only a timeout can bring this about. The 2 s allowed here are
    // longer than both configured times together.
    ASSERT_TRUE(waitFor(
        loop, [&] { return closedCount == 1; }, 2s));
}

TEST_F(SocketTest, AbortDropsTheQueueAndResetsThePeer) {
    // With so little room at the client, most of the 2 MiB cannot have left when the abort comes.
    client.setReceiveBuffer(4096);
    connect();
    server->setSendQueueLimit(4 << 20);
    loop.post([&] {
        server->send(pattern(2 << 20));
        server->abort();
    });
    const std::string got = client.readUntilClose(5s);
    EXPECT_LT(got.size(), size_t(2 << 20));
    EXPECT_TRUE(client.wasReset());
    ASSERT_TRUE(waitFor(loop, [&] { return closedCount == 1; }));
    EXPECT_EQ(server->send("x"), 0u);
}

TEST_F(SocketTest, SuspendedReceiveHoldsDataAndTheEndUntilResumed) {
    connect();
    int notifications = 0;
    server->onDataAvailable = [&] {
        ++notifications;
        server->receive(received);
    };
    server->suspendReceive();
    server->suspendReceive(); // counted: one resume is not enough
    ASSERT_TRUE(client.send("held back"));
    // The end of the stream is held back like the data: onClosed must not come while reading is
    // suspended.
    client.shutdownWrite();
    runFor(loop, 30ms);
    server->resumeReceive();
    runFor(loop, 30ms);
    // Two suspends and one resume leave reading suspended, so neither the data nor the end has
    // been reported yet.
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(closedCount, 0);
    server->resumeReceive();
    ASSERT_TRUE(waitFor(loop, [&] { return closedCount == 1; }));
    EXPECT_EQ(received, "held back");
    // Not an exact count, because the handler can also be called with no bytes when only the end
    // has come.
    EXPECT_GE(notifications, 1);
}

TEST_F(SocketTest, DataCallbackThatPumpsIsNotReentered) {
    connect();
    int depth = 0, maxDepth = 0, calls = 0;
    server->onDataAvailable = [&] {
        ++calls;
        // Counts nested calls: if the loop run below entered this handler again, depth would reach
        // 2.
        maxDepth = std::max(maxDepth, ++depth);
        server->receive(received);
        // Only the first call pumps the loop, so "second" arrives while the handler is still
        // active and has to be delivered after it returns.
        if (calls == 1) {
            // A long job pumping messages while the same peer sends more.
            ASSERT_TRUE(client.send("second"));
            runFor(loop, 30ms);
        }
        --depth;
    };
    ASSERT_TRUE(client.send("first"));
    ASSERT_TRUE(waitFor(loop, [&] { return received == "firstsecond"; }));
    EXPECT_EQ(maxDepth, 1);
}

TEST_F(SocketTest, PeerDataComesBeforeItsClose) {
    connect();
    std::string order;
    server->onDataAvailable = [&] {
        const std::string bytes = server->receiveAll(); // empty when only the end came
        if (!bytes.empty()) order += "data:" + bytes + ";";
    };
    server->onClosed = [&](int) { order += "closed"; };
    ASSERT_TRUE(client.send("last words"));
    client.close();
    ASSERT_TRUE(waitFor(loop, [&] { return order.ends_with("closed"); }));
    EXPECT_EQ(order, "data:last words;closed");
}

TEST_F(SocketTest, ReplyToAHalfClosedPeerStillLeaves) {
    connect();
    server->onDataAvailable = [&] {
        if (server->receiveAll() == "request") send(pattern(100000));
    };
    ASSERT_TRUE(client.send("request"));
    // Ends only the client's sending direction. The server sees the end of the input but must
    // still deliver its 100000 bytes before the connection closes.
    client.shutdownWrite();
    EXPECT_EQ(client.readUntilClose().size(), 100000u);
    ASSERT_TRUE(waitFor(loop, [&] { return closedCount == 1; }));
}

// However the connection ends, the closed notification comes once, from the loop.
struct TendCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture and get the fixture as
    // an argument instead.
    void (*end)(SocketTest&);
};

class ClosedExactlyOnce : public SocketTest, public ::testing::WithParamInterface<TendCase> {};

TEST_P(ClosedExactlyOnce, WhoeverEndsIt) {
    connect();
    // True while the ending call runs, so a closed notification made directly from within that
    // call fails the test.
    bool inCall = true;
    server->onClosed = [&](int) {
        ++closedCount;
        EXPECT_FALSE(inCall);
    };
    GetParam().end(*this);
    inCall = false;
    ASSERT_TRUE(waitFor(loop, [&] { return closedCount >= 1; })) << GetParam().name;
    // Closing or aborting a connection that has already ended must not bring a second
    // notification.
    server->close();
    server->abort();
    runFor(loop, 20ms);
    EXPECT_EQ(closedCount, 1) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Ends, ClosedExactlyOnce,
                         ::testing::Values(TendCase{"peer closes", [](SocketTest& t) { t.client.close(); }},
                                           TendCase{"peer resets", [](SocketTest& t) { t.client.abort(); }},
                                           TendCase{"we close", [](SocketTest& t) { t.server->close(); }},
                                           TendCase{"we abort", [](SocketTest& t) { t.server->abort(); }},
                                           TendCase{"we shut down, peer closes",
                                                    [](SocketTest& t) {
                                                        t.server->shutdown();
                                                        // Asking twice must have the same result as asking
                                                        // once.
                                                        t.server->shutdown();
                                                        t.client.readUntilClose(1s);
                                                        t.client.close();
                                                    }}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // Test names may hold only letters, digits and underscores, so "peer
                             // closes" becomes "peer_closes". The cast is needed because isalnum()
                             // is undefined for negative values.
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST_F(SocketTest, PeerVanishingMidTransferEndsItCleanly) {
    client.setReceiveBuffer(4096);
    connect();
    server->setSendBufferSize(8192);
    server->setSendQueueLimit(1 << 20);
    // 8 MiB is far more than the queue limit and the small buffers can take, so the transfer is
    // still going on when the client aborts.
    const std::string data = pattern(8 << 20);
    size_t offset = 0;
    server->onAllSent = [&] { offset += server->send(std::string_view(data).substr(offset, 1 << 20)); };
    server->onAllSent();
    client.readCount(50000);
    client.abort();
    ASSERT_TRUE(waitFor(loop, [&] { return closedCount == 1; }));
    // A reset by the peer is reported with its error code, and from then on the socket accepts
    // nothing and offers no room.
    EXPECT_NE(closedError, 0);
    EXPECT_LT(offset, data.size());
    EXPECT_EQ(server->send("more"), 0u);
    EXPECT_EQ(server->sendSpace(), 0u);
}

TEST_F(SocketTest, CallbackMayDestroyItsOwnSocket) {
    connect();
    server->onDataAvailable = [this] {
        server->receive(received);
        // Must stay the last statement: the socket is gone afterwards, and this handler was
        // installed in it.
        server.reset(); // the connection's owner frees it from inside its notification
    };
    ASSERT_TRUE(client.send("bye"));
    ASSERT_TRUE(waitFor(loop, [&] { return server == nullptr; }));
    EXPECT_EQ(received, "bye");
    // Destroying the socket closes the connection, so the client sees the end without any data.
    EXPECT_EQ(client.readUntilClose(1s), "");
    EXPECT_TRUE(client.peerClosed());
}

TEST_F(SocketTest, PostedNotificationsOfADestroyedSocketAreDropped) {
    connect();
    loop.post([&] {
        send("x");
        server->close();
        server.reset(); // its all-sent and closed calls are still queued on the loop
    });
    runFor(loop, 20ms);
    EXPECT_EQ(closedCount, 0);
    // The byte sent before close() still arrives, although the socket object was destroyed in the
    // same callback.
    EXPECT_EQ(client.readUntilClose(1s), "x");
}

TEST_F(SocketTest, HandlerExceptionAbortsTheConnection) {
    connect();
    std::string reported;
    // The exception goes to the loop's error handler instead of out of the loop, and the client
    // sees a reset rather than an orderly end.
    loop.setErrorHandler([&](std::exception_ptr) { reported = "yes"; });
    server->onDataAvailable = [] { throw std::runtime_error("handler failed"); };
    ASSERT_TRUE(client.send("x"));
    ASSERT_TRUE(waitFor(loop, [&] { return closedCount == 1; }));
    EXPECT_EQ(reported, "yes");
    client.readUntilClose(1s);
    EXPECT_TRUE(client.wasReset());
}

TEST_F(SocketTest, WaitClosedPumpsUntilTheGracefulCloseEnds) {
    connect();
    server->shutdown();
    client.readUntilClose(1s); // sees our FIN
    client.close();
    EXPECT_TRUE(server->waitClosed(2s));
    // An idle listener answers at once with an invalid handle instead of blocking.
    EXPECT_EQ(listener.accept(), invalidSocket); // nobody else waiting
}

TEST_F(SocketTest, OutOfDescriptorsIsABackgroundErrorWithoutSpinning) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer runtime opens descriptors of its own to check memory";
#endif
    int errors = 0, lastError = 0, offers = 0;
    listener.onBackgroundError = [&](int error) {
        ++errors;
        lastError = error;
    };
    // Keeps the fixture's accepting handler so that the wrapper below can count the offers and
    // still take the connection.
    auto accept = listener.onConnectionAvailable;
    listener.onConnectionAvailable = [&] {
        ++offers;
        accept();
    };
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Connects before the limit drops, because the client needs a descriptor of its own. The
    // kernel completes the connection while it waits to be accepted.
    ASSERT_TRUE(client.connect(listener.localPort()));
    // dup() returns the lowest free number, and the limit is one above the highest number allowed.
    // If 9 is free, a limit of 9 permits only 0 to 8, which are taken.
    const int lowestFree = dup(0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree); // no new descriptor can be made
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    runFor(loop, 50ms);
    // Restored before the checks, so that a failing one cannot leave the tests that follow without
    // descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_GE(errors, 1);
    EXPECT_EQ(lastError, EMFILE);
    EXPECT_LE(offers, 5); // paused between attempts, not woken over and over
    EXPECT_TRUE(listener.listening());
    ASSERT_TRUE(waitFor(loop, [&] { return server != nullptr; })); // accepted once it can be
}

TEST_F(SocketTest, ListenerCloseIsNotifiedOnce) {
    int stopped = 0;
    listener.onClosed = [&](int) { ++stopped; };
    listener.close();
    EXPECT_FALSE(listener.listening());
    ASSERT_TRUE(waitFor(loop, [&] { return stopped == 1; }));
    // A closed listener may report port 0, which nobody can connect to, so port 1 is tried in that
    // case. Either way the attempt must fail.
    EXPECT_FALSE(client.connect(listener.localPort() ? listener.localPort() : 1, "127.0.0.1", 200ms));
}

} // namespace
} // namespace kiv
