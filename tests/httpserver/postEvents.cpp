/*
 * Sends multipart posts through a client and checks the order of events, the replies, and where
 * the body stops and the next request begins. The answer handler echoes the request url, so a
 * reply of /up or /next shows which request it belongs to. Bodies are put together from the part
 * helpers, and the length given to postHeader has to cover them whole, including an epilogue. Some
 * tests hook onAnyEvent to look into the post while it is being read or to throw from a handler.
 */
#include "serverFixture.h"

#include <stdexcept>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Tlines = std::vector<std::string>;

// The delimiter as it stands in the body: two dashes before the x7Rq that postHeader declares, so
// both must change together.
const std::string boundary = "--x7Rq";

std::string postHeader(std::size_t length) {
    return "POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=x7Rq\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

std::string filePartHead(std::string_view name) {
    return boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + std::string(name) +
           "\"\r\n\r\n";
}

// This text ends with the line break that belongs to the next delimiter, while closing brings its
// own. Joining the two directly leaves an extra line break in the value, so a test that checks the
// value should add boundary + "--\r\n" instead. Both constants need boundary to be initialised
// first, so it must stay above them.
const std::string fieldPart = boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n";
const std::string closing = "\r\n" + boundary + "--\r\n";

class PostEvents : public ServerTest {
protected:
    PostEvents() {
        answer = [](ThttpConn& c) {
            c.reply.mode = rmHeadAndBody;
            c.reply.body = c.request.url;
        };
    }

    // The events up to and including evRequestReady, without the sending ones.
    Tlines untilReady() const {
        Tlines out;
        for (const std::string& e : eventNames()) {
            if (e == "evServerStarted" || e == "evDataSent") continue;
            out.push_back(e);
            if (e == "evRequestReady") break;
        }
        return out;
    }
};

TEST_F(PostEvents, EachPostEventFollowsTheReadThatBroughtItsBytes) {
    // A field ends where the next part begins.
    const std::string first = fieldPart + filePartHead("a.txt");
    const std::string second = "file bytes" + closing;
    TrawClient& c = client();
    ASSERT_TRUE(c.send(postHeader(first.size() + second.size()) + first));
    // Waiting here keeps the two sends in separate reads. If they arrived together there would be
    // a single evDataReceived and the expected list would not match.
    ASSERT_TRUE(waitEvent(evUploadFileBegin));
    ASSERT_TRUE(c.send(second));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\n/up");
    EXPECT_EQ(untilReady(), (Tlines{"evConnected", "evDataReceived", "evRequestBegun", "evFormVariable",
                                    "evUploadFileBegin", "evDataReceived", "evUploadFileData",
                                    "evUploadFileEnd", "evPostEnd", "evRequestReady"}));
}

// A client that waits to be told before sending its body hears "100 Continue" first; one that
// sent the body along, or speaks HTTP/1.0, gets the reply alone.
TEST_F(PostEvents, AWaitingClientIsToldToGoOn) {
    const std::string body = fieldPart + closing;
    const std::string expect = "Expect: 100-continue\r\n";
    std::string header = postHeader(body.size());
    // The header ends with two line breaks; inserting two characters before its end puts the new
    // line ahead of the blank one.
    header.insert(header.size() - 2, expect);
    TrawClient& c = client();
    ASSERT_TRUE(c.send(header));
    EXPECT_EQ(c.readUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(c.send(body));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\n/up");

    // The first "1.1" is in the request line, so only the protocol version changes. Working on a
    // copy leaves header as it was for the loop below.
    const std::string oldVersion = std::string(header).replace(header.find("1.1"), 3, "1.0");
    for (const std::string& other : {header + body, oldVersion + body}) {
        TrawClient& d = client();
        ASSERT_TRUE(d.send(other));
        // Reading up to the url takes in everything sent before it, so an interim reply would show
        // up in the text.
        const std::string reply = d.readUntil("/up");
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
        EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << reply;
    }
}

TEST_F(PostEvents, HandlerExceptionsDoNotStopTheBody) {
    int chunks = 0;
    onAnyEvent = [&](TsrvEvent e, ThttpConn&) {
        // Counted before the throw below, so the chunk is recorded although its handler fails.
        if (e == evUploadFileData) ++chunks;
        // The comparison relies on the upload, field and post end events lying between these two
        // in the order of TsrvEvent.
        if (e >= evUploadFileBegin && e <= evPostEnd) throw std::runtime_error("upload handler failed");
    };
    const std::string body = fieldPart + filePartHead("b.txt") + "data" + closing;
    TrawClient& c = client();
    ASSERT_TRUE(c.send(postHeader(body.size()) + body));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\n/up");
    EXPECT_EQ(chunks, 1);
    EXPECT_EQ(count(evUploadFileEnd), 1);
    EXPECT_EQ(count(evPostEnd), 1);
}

// Several megabytes arrive in reads far larger than the input buffer may hold; each leaves at
// once as chunks, and only what may be a boundary waits.
TEST_F(PostEvents, LargeUploadStreamsThroughInChunks) {
    const std::string file = patternBytes(24 << 20);
    std::size_t offset = 0, chunks = 0, largestChunk = 0, mostHeldBack = 0;
    bool intact = true;
    std::int64_t partSize = -1;
    onAnyEvent = [&](TsrvEvent e, ThttpConn& conn) {
        if (e == evUploadFileData) {
            const std::string& data = conn.post.data;
            // Each chunk is compared with the file at the running offset, so lost, repeated or
            // reordered bytes clear the flag, and it stays cleared.
            intact = intact && file.compare(offset, data.size(), data) == 0;
            offset += data.size();
            ++chunks;
            largestChunk = std::max(largestChunk, data.size());
            // After the last file byte the buffer may hold the closing delimiter, which is not
            // held-back file data, so that chunk is left out.
            if (offset < file.size()) mostHeldBack = std::max(mostHeldBack, conn.buffer.size());
        } else if (e == evUploadFileEnd) {
            partSize = conn.post.partSize;
        }
    };
    const std::string head = filePartHead("big.bin");
    TrawClient& c = client();
    ASSERT_TRUE(c.send(postHeader(head.size() + file.size() + closing.size()) + head));
    ASSERT_TRUE(c.send(file, 20000ms));
    ASSERT_TRUE(c.send(closing));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\n/up");
    EXPECT_TRUE(intact);
    EXPECT_EQ(offset, file.size());
    EXPECT_EQ(partSize, static_cast<std::int64_t>(file.size()));
    EXPECT_GT(chunks, 4u);
    // A quarter of the file is 6 MiB; staying below it shows that the upload is not gathered whole
    // before it is handed over.
    EXPECT_LT(largestChunk, file.size() / 4);
    // The full delimiter is a line break plus boundary, 2 + 6 = 8 bytes. An unfinished match is at
    // most one byte shorter, 7, which is boundary.size() + 1.
    EXPECT_LE(mostHeldBack, boundary.size() + 1);
}

TEST_F(PostEvents, RequestPipelinedBehindABodyIsAnsweredNext) {
    // The epilogue follows the closing delimiter but is part of the declared length, so it has to
    // be skipped before the pipelined request is read.
    const std::string body = fieldPart + boundary + "--\r\nan epilogue";
    TrawClient& c = client();
    ASSERT_TRUE(c.send(postHeader(body.size()) + body + "GET /next HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\n/up");
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n/next");
}

TEST_F(PostEvents, EpilogueThatComesAfterTheReplyIsNotReadAsARequest) {
    const std::string body = fieldPart + boundary + "--\r\n";
    // Its blank line would let it pass for a complete request head if it were not counted as body.
    const std::string epilogue = "late epilogue\r\n\r\n";
    TrawClient& c = client();
    // The declared length includes the epilogue, yet the reply is expected at the closing
    // delimiter, before those bytes are sent.
    ASSERT_TRUE(c.send(postHeader(body.size() + epilogue.size()) + body));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\n/up");
    ASSERT_TRUE(c.send(epilogue + "GET /next HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\n/next");
    // Exactly two, so the epilogue raised no request of its own.
    EXPECT_EQ(count(evRequestReady), 2);
}

TEST_F(PostEvents, OversizedFieldValueDropsTheClient) {
    const std::string body = boundary + "\r\nContent-Disposition: form-data; name=\"huge\"\r\n\r\n" +
                             std::string(maxFieldValue + 1000, 'v') + closing;
    TrawClient& c = client();
    // The result is not checked because the server may close the connection while the body is
    // still being sent.
    c.send(postHeader(body.size()) + body, 2000ms);
    // Nothing is sent before the close, not even an error reply.
    EXPECT_EQ(c.readUntilClose(), "");
    EXPECT_TRUE(c.peerClosed());
    EXPECT_EQ(count(evFormVariable), 0);
    EXPECT_EQ(count(evRequestReady), 0);
}

} // namespace
} // namespace kiv
