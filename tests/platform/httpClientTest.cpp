/*
 * Checks the HTTP client over real local connections. A test sets `answer`, makes a blocking
 * request, and compares both the result and the header lines the server recorded in `requests`. On
 * the server side a connection is accepted into a Tpeer, its bytes are gathered until the blank
 * line that ends the header, and the reply is sent and the connection shut down. `answer` has to
 * be set before the first request, because calling an empty std::function throws.
 */
#include "platform/httpClient.h"

#include "platform/asyncSocket.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace kiv {
namespace {

// A tiny server on 127.0.0.1 on the main loop, which only runs while the client pumps messages:
// every answer therefore also shows that the client lets events run while it waits. Each request
// is answered by `answer` from its header; an empty answer leaves the client waiting.
struct HttpClientTest : ::testing::Test {
    TasyncSocket listener{mainLoop()};
    struct Tpeer {
        std::unique_ptr<TasyncSocket> socket;
        std::string received;
        bool answered = false;
    };
    // Held by pointer because the data callback keeps the address of its Tpeer, which must not
    // move when the vector grows.
    std::vector<std::unique_ptr<Tpeer>> peers;
    std::vector<std::string> requests;
    std::function<std::string(const std::string& header)> answer;

    void SetUp() override {
        listener.setAddress("127.0.0.1");
        // Port 0 lets the system pick a free port; url() asks the listener which one it became.
        listener.setPort("0");
        ASSERT_TRUE(listener.listen()) << listener.lastErrorText();
        listener.onConnectionAvailable = [this] {
            const TsocketHandle handle = listener.accept();
            if (handle == invalidSocket) return;
            auto peer = std::make_unique<Tpeer>();
            peer->socket = std::make_unique<TasyncSocket>(mainLoop());
            Tpeer* p = peer.get();
            // Set before attach, so that data cannot arrive while nobody listens.
            peer->socket->onDataAvailable = [this, p] { onData(*p); };
            peer->socket->attach(handle);
            peers.push_back(std::move(peer));
        };
    }

    void onData(Tpeer& p) {
        p.socket->receive(p.received);
        const std::size_t end = p.received.find("\r\n\r\n");
        // Without the blank line the header is still incomplete, so this waits for the next data.
        // Once answered, anything more from this peer is ignored.
        if (p.answered || end == std::string::npos) return;
        const std::string header = p.received.substr(0, end);
        requests.push_back(header);
        const std::string reply = answer(header);
        // The peer stays unanswered and its connection open, which is what the time-out test
        // needs.
        if (reply.empty()) return;
        p.answered = true;
        p.socket->send(reply);
        p.socket->shutdown();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(listener.localPort()) + path;
    }
};

// extra goes right before the blank line, so it must consist of whole lines that each end in CRLF,
// or be empty.
std::string reply(const std::string& status, const std::string& body, const std::string& extra = {}) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Matches whole lines only: "Range: bytes=2-5" is not found in "Range: bytes=2-50". The header was
// cut before its closing blank line, so its last line has no CRLF and needs the second test.
bool hasLine(const std::string& header, const std::string& line) {
    return header.find("\r\n" + line + "\r\n") != std::string::npos || header.ends_with("\r\n" + line);
}

TEST_F(HttpClientTest, GetFollowsRedirectsAndGivesTheBody) {
    answer = [](const std::string& h) {
        if (h.starts_with("GET /old ")) return reply("302 Found", "", "Location: /new\r\n");
        return reply("200 OK", "hello there");
    };
    EXPECT_EQ(httpGet(url("/old")), "hello there");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].starts_with("GET /new HTTP/1.1"));
    EXPECT_TRUE(hasLine(requests[1], "User-Agent: KIV"));
}

TEST_F(HttpClientTest, RangesAreAskedForAndCutWhenTheServerIgnoresThem) {
    const std::string body = "0123456789";
    bool honour = true;
    answer = [&](const std::string& h) {
        // Offset 2 and size 4 become 2-5, because the last byte of an HTTP range is included: 2 +
        // 4 - 1 = 5.
        if (honour && hasLine(h, "Range: bytes=2-5")) return reply("206 Partial Content", body.substr(2, 4));
        return reply("200 OK", body);
    };
    EXPECT_EQ(httpGet(url("/r"), 2, 4), "2345");
    EXPECT_TRUE(hasLine(requests.back(), "Range: bytes=2-5"));
    honour = false;
    EXPECT_EQ(httpGet(url("/r"), 2, 4), "2345");
    // Without a size the range stays open at its end, and the full ten-byte answer is cut to what
    // starts at offset 7.
    EXPECT_EQ(httpGet(url("/r"), 7), "789");
    EXPECT_TRUE(hasLine(requests.back(), "Range: bytes=7-"));
}

TEST_F(HttpClientTest, HeadGivesTheAnnouncedSize) {
    answer = [](const std::string& h) {
        if (!h.starts_with("HEAD ")) return reply("405 Method Not Allowed", "");
        // Written out by hand because reply() would announce the length of the body given to it,
        // and this answer has none.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 123456\r\nConnection: close\r\n\r\n");
    };
    EXPECT_EQ(httpSize(url("/big")), 123456);
}

TEST_F(HttpClientTest, FailuresGiveNothing) {
    answer = [](const std::string&) { return reply("404 Not Found", "missing"); };
    EXPECT_EQ(httpGet(url("/x")), "");
    // Failure is -1, so it cannot be mistaken for an empty file of size 0.
    EXPECT_EQ(httpSize(url("/x")), -1);

    ThttpFetch local;
    local.url = "file:///etc/passwd";
    const ThttpFetchResult r = httpClient().fetch(local);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.body.empty());

    // A redirect may not lead out of HTTP either.
    answer = [](const std::string&) { return reply("302 Found", "", "Location: file:///etc/passwd\r\n"); };
    EXPECT_EQ(httpGet(url("/escape")), "");
}

TEST_F(HttpClientTest, ASilentServerEndsByTheTimeOut) {
    answer = [](const std::string&) { return std::string(); };
    ThttpFetch rq;
    rq.url = url("/slow");
    rq.timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    const ThttpFetchResult r = httpClient().fetch(rq);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    // The limit is far above the 300 ms asked for, so a busy machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(HttpClientTest, ALongBodyIsRefused) {
    answer = [](const std::string&) { return reply("200 OK", std::string(5000, 'x')); };
    ThttpFetch rq;
    rq.url = url("/long");
    rq.maxBody = 1000;
    const ThttpFetchResult r = httpClient().fetch(rq);
    EXPECT_FALSE(r.ok);
    // The body is dropped as a whole; the first 1000 bytes are not handed out as if they were the
    // answer.
    EXPECT_TRUE(r.body.empty());
}

TEST(WebAddress, OnlyHttpSchemesCount) {
    EXPECT_TRUE(isWebAddress("http://a"));
    EXPECT_TRUE(isWebAddress("HTTPS://a/b"));
    EXPECT_FALSE(isWebAddress("ftp://a"));
    EXPECT_FALSE(isWebAddress("/http://a"));
    EXPECT_FALSE(isWebAddress("http:/a"));
}

} // namespace
} // namespace kiv
