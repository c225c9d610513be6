// When a reply completes. A reply the kernel takes whole completes in the callback that queued
// it: its events follow at once and, when the connection is not kept, its FIN leaves right
// behind it, before the loop serves the next ready connection.

#include "platform/asyncSocket.h"
#include "serverFixture.h"

#include <sys/socket.h>

namespace kiv {
namespace {

using namespace std::chrono_literals;

const std::string helloReply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello";

class ReplyCompletion : public ServerTest {
protected:
    // What the client of `conn` has received so far and whether the server's end came with it,
    // read without running the loop.
    struct Tarrived {
        std::string bytes;
        bool ended = false;
    };
    Tarrived arrivedAtClientOf(const ThttpConn& conn) {
        Tarrived got;
        for (auto& c : clients) {
            if (std::to_string(c->localPort()) != conn.port) continue;
            char buf[4096];
            ssize_t n;
            while ((n = ::recv(c->fd(), buf, sizeof buf, MSG_DONTWAIT)) > 0)
                got.bytes.append(buf, static_cast<size_t>(n));
            got.ended = n == 0;
        }
        return got;
    }

    // Two connections whose requests reach the server in one batch; the second request to be
    // served checks what the first connection's client has by then.
    void serveTwoAtOnce(const std::string& request, Tarrived& firstClientSaw, int& repliesBefore) {
        TrawClient& a = client();
        TrawClient& b = client();
        ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.conns.size() == 2; }));
        ThttpConn* first = nullptr;
        answer = [&](ThttpConn& c) {
            c.reply.mode = rmHeadAndBody;
            c.reply.body = "hello";
            if (!first) {
                first = &c;
                return;
            }
            repliesBefore = count(evReplySent);
            firstClientSaw = arrivedAtClientOf(*first);
        };
        ASSERT_TRUE(a.send(request));
        ASSERT_TRUE(b.send(request));
        ASSERT_TRUE(waitEvent(evReplySent, 2));
    }
};

struct TbatchCase {
    const char* name;
    const char* request;
    bool closes;
};

class BatchCompletion : public ReplyCompletion, public testing::WithParamInterface<TbatchCase> {};

// Before the next connection is served, the first reply has been reported and its client has
// it whole, and its end when the connection is not kept.
TEST_P(BatchCompletion, EachReplyIsDoneBeforeTheNextConnectionIsServed) {
    Tarrived firstClientSaw;
    int repliesBefore = -1;
    serveTwoAtOnce(GetParam().request, firstClientSaw, repliesBefore);
    EXPECT_EQ(repliesBefore, 1);
    EXPECT_EQ(firstClientSaw.bytes, helloReply);
    EXPECT_EQ(firstClientSaw.ended, GetParam().closes);
    if (!GetParam().closes) {
        for (ThttpConn* c : srv.conns)
            EXPECT_EQ(c->state, csIdle);
    }
}

INSTANTIATE_TEST_SUITE_P(KeptOrClosed, BatchCompletion,
                         testing::Values(TbatchCase{"closed", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n",
                                                    true},
                                         TbatchCase{"kept", "GET / HTTP/1.1\r\n\r\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyCompletion, EventsOfAnAnsweredRequestFollowInTheSameCallback) {
    std::vector<std::string> seenWhenAnswered;
    answer = [](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        c.reply.body = "hello";
    };
    // The handler of evRequestReady returns; by the time the data callback that brought the
    // request is over, the reply has been reported sent and completed.
    onAnyEvent = [&](TsrvEvent e, ThttpConn&) {
        if (e == evDataReceived) mainLoop().post([&] { seenWhenAnswered = eventNames(); });
    };
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c), helloReply);
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return !seenWhenAnswered.empty(); }));
    std::vector<std::string> tail(seenWhenAnswered.end() - 4, seenWhenAnswered.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"evRequestReady", "evDataSent", "evStreamEnded", "evReplySent"}));
}

TEST_F(ReplyCompletion, SendBufferSizeIsReadWhenFirstAskedForUnlessSet) {
    TrawClient& c = client();
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.conns.size() == 1; }));
    ThttpConn& conn = *srv.conns.front();
    EXPECT_EQ(conn.sndBufSize, 0); // nothing read at accept
    const int kernels = conn.sendBufferSize();
    EXPECT_GT(kernels, 0);
    EXPECT_EQ(conn.sndBufSize, kernels);
    conn.setSndBuf(32000);
    EXPECT_EQ(conn.sendBufferSize(), 32000);
    EXPECT_GE(conn.socket->sendBufferSize(), 32000); // the kernel doubles what it is given
    c.close();
}

} // namespace
} // namespace kiv
