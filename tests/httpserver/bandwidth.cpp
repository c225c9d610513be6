/*
 * Checks how speed limiters, pausing and the ignore flag shape the sending of a reply body. The
 * fixture's answer handler gives each reply the same 200000-byte body, then calls the test's setUp
 * hook, which attaches limiters or pauses the connection before the body goes out. setUp therefore
 * has to be assigned before the client sends its request. A limiter slows a connection here when
 * it has a speed, is listed in srv.limiters and is attached to that connection.
 */
#include "serverFixture.h"

namespace kiv {
namespace {

using namespace std::chrono_literals;

class Bandwidth : public ServerTest {
protected:
    Bandwidth() {
        answer = [this](ThttpConn& c) {
            c.reply.mode = rmHeadAndBody;
            c.reply.body = body;
            if (setUp) setUp(c);
        };
    }
    // The limiters of a test live in its body: nothing may point at them once it ended.
    ~Bandwidth() override {
        // This body runs before the ServerTest part is destroyed, so srv and its connections still
        // exist here.
        srv.limiters.clear();
        for (ThttpConn* c : srv.conns)
            c->limiters.clear();
    }
    static size_t bodyBytes(const std::string& got) {
        // A head without its blank line counts as 0 body bytes. For "H\r\n\r\nabc" the size is 8
        // and end is 1, so 8 - 1 - 4 gives 3.
        size_t end = got.find("\r\n\r\n");
        return end == std::string::npos ? 0 : got.size() - end - 4;
    }

    std::string body = patternBytes(200000);
    std::function<void(ThttpConn&)> setUp;
};

// The mechanism, not the speed: over three seconds two connections under one 10000 B/s limiter
// get about three seconds' worth between them, and neither is starved.
TEST_F(Bandwidth, ConnectionsShareOneLimiter) {
    TspeedLimiter limiter(10000);
    srv.limiters.push_back(&limiter);
    setUp = [&](ThttpConn& c) { c.limiters.push_back(&limiter); };
    TrawClient& a = client();
    TrawClient& b = client();
    ASSERT_TRUE(a.send("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(b.send("GET / HTTP/1.1\r\n\r\n"));
    runFor(mainLoop(), 3000ms);
    size_t gotA = bodyBytes(a.readAvailable());
    size_t gotB = bodyBytes(b.readAvailable());
    // The nominal total is 3 s at 10000 B/s, or 30000 bytes. The floor is half of that, and the
    // ceiling leaves 5000 bytes above four refills.
    EXPECT_GE(gotA + gotB, 15000u);
    EXPECT_LE(gotA + gotB, 45000u); // at most four refills fit in three seconds
    EXPECT_GT(gotA, 0u);
    EXPECT_GT(gotB, 0u);
    a.abort();
    b.abort();
}

TEST_F(Bandwidth, UnregisteredOrUnlimitedLimitersDoNotThrottle) {
    TspeedLimiter unlimited;
    // At 10 B/s the body would take 20000 seconds, so a complete reply shows that this limiter was
    // not obeyed.
    TspeedLimiter notRegistered(10);
    srv.limiters.push_back(&unlimited);
    setUp = [&](ThttpConn& c) { c.limiters = {&unlimited, &notRegistered}; };
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyBytes(readReply(c)), body.size());
}

// A file body goes out through sendfile when unthrottled and chunk by chunk through the tick
// when throttled; the client and the counters must not tell the two apart.
TEST_F(Bandwidth, ThrottledAndUnthrottledFileRepliesAreTheSame) {
    std::string path = makeFile("file", body);
    // The rate is 250 times the body size, so the throttled path is taken without a long wait.
    TspeedLimiter generous(50000000);
    srv.limiters.push_back(&generous);
    // Captured by reference, so changing it between the rounds changes what the installed setUp
    // does.
    bool throttle = false;
    setUp = [&](ThttpConn& c) {
        c.reply.bodyMode = bmFile;
        c.reply.body = path;
        c.limiters = {&generous};
        if (!throttle) c.limiters.clear();
    };
    std::vector<std::string> replies;
    std::vector<int64_t> bodyCounts;
    for (bool t : {false, true}) {
        throttle = t;
        TrawClient& c = client();
        ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nRange: bytes=10-\r\n\r\n"));
        replies.push_back(readReply(c));
        // Round n waits for the n-th evReplySent, so the byte count below is read only once the
        // reply is finished.
        ASSERT_TRUE(waitEvent(evReplySent, static_cast<int>(replies.size())));
        bodyCounts.push_back(srv.conns.back()->bodyBytesSent);
    }
    EXPECT_EQ(replies[0], replies[1]);
    EXPECT_EQ(replies[1].substr(replies[1].find("\r\n\r\n") + 4), body.substr(10));
    EXPECT_EQ(bodyCounts[0], static_cast<int64_t>(body.size() - 10));
    EXPECT_EQ(bodyCounts[1], bodyCounts[0]);
    EXPECT_EQ(count(evStreamEnded), 2);
}

TEST_F(Bandwidth, PausedConnectionWaitsAndResumesWithinATick) {
    setUp = [](ThttpConn& c) { c.paused = true; };
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    std::string head = c.readUntil("\r\n\r\n");
    EXPECT_EQ(head, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 200000\r\n\r\n");
    // Gives the server time to send; an empty read afterwards shows that pausing holds back the
    // body although the head has gone.
    runFor(mainLoop(), 200ms);
    EXPECT_EQ(c.readAvailable(), "");
    ThttpConn* conn = srv.conns.front();
    EXPECT_EQ(conn->state, csSendingBody);
    conn->paused = false;
    EXPECT_EQ(c.readCount(body.size()), body);
    EXPECT_TRUE(waitEvent(evReplySent));
}

TEST_F(Bandwidth, IgnoringTheLimitStillChargesIt) {
    TspeedLimiter limiter(1000);
    srv.limiters.push_back(&limiter);
    setUp = [&](ThttpConn& c) {
        c.limiters.push_back(&limiter);
        c.ignoreSpeedLimit = true;
    };
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bodyBytes(readReply(c)), body.size());
    // 200000 bytes charged to a 1000 B/s limiter leave a debt that the few refills during the test
    // cannot cover.
    EXPECT_LT(limiter.available, 0);
}

TEST(SpeedLimiter, StartsEmptyAndLoweringCapsWhatIsLeft) {
    TspeedLimiter l(5000);
    EXPECT_EQ(l.available, 0);
    l.refill();
    // Lowering the speed cuts what the refill left to 3000, while raising it to 8000 grants
    // nothing by itself.
    l.setMaxSpeed(3000);
    EXPECT_EQ(l.available, 3000);
    l.setMaxSpeed(8000);
    EXPECT_EQ(l.available, 3000);
    EXPECT_TRUE(l.limited());
    EXPECT_FALSE(TspeedLimiter().limited());
}

} // namespace
} // namespace kiv
