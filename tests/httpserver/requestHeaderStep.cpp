/*
 * Exercises headerStep, which looks for the end of a request header in a growing buffer and, once
 * it is there, parses it and removes it. Feeder keeps the state that has to last between calls:
 * the buffer, the scan position, the request, the post record and the persistent flag. Tests feed
 * text whole, in two pieces or byte by byte, then check the returned step, the parsed request and
 * above all what is left in the buffer, because the next request or body is read from there.
 */
#include "httpserver/request.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// One connection's worth of header-step state, fed like the receive path feeds it.
struct Feeder {
    std::string buffer;
    // A bookmark kept between calls, so that a later call need not search the whole buffer again.
    std::size_t scanned = 0;
    ThttpRequest request;
    ThttpPost post;
    bool persistent = false;

    // Feeding an empty string asks again about the bytes already buffered, which is how a second
    // request in the buffer is reached.
    TheaderStep feed(std::string_view bytes, bool persistentConnections = true) {
        buffer += bytes;
        return headerStep(buffer, scanned, persistentConnections, request, post, persistent);
    }
};

constexpr std::string_view getRequest = "GET /a HTTP/1.1\r\nHost: h\r\nCookie: k=v\r\n\r\n";

TEST(HeaderStep, SplitAtEveryPositionIntoTwoReads) {
    const std::string input = std::string(getRequest) + "GET /next";
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        SCOPED_TRACE(cut);
        Feeder f;
        const TheaderStep first = f.feed(input.substr(0, cut));
        const bool completeAlready = cut >= getRequest.size();
        EXPECT_EQ(first, completeAlready ? hsParsed : hsIncomplete);
        // Once the header is complete, the rest goes straight into the buffer. Feeding it would
        // start a new header step on "GET /next", and the checks below look at the first request.
        if (!completeAlready)
            ASSERT_EQ(f.feed(input.substr(cut)), hsParsed);
        else
            f.buffer += input.substr(cut);
        EXPECT_EQ(f.request.url, "/a");
        EXPECT_EQ(f.request.getCookie("k"), "v");
        // The stored text stops before the four bytes that end the header.
        EXPECT_EQ(f.request.full, getRequest.substr(0, getRequest.size() - 4));
        EXPECT_EQ(f.buffer, "GET /next");
        EXPECT_TRUE(f.persistent);
    }
}

TEST(HeaderStep, ByteByByte) {
    Feeder f;
    // Stops one byte short, so the last line feed alone has to complete the header.
    for (std::size_t i = 0; i + 1 < getRequest.size(); ++i)
        ASSERT_EQ(f.feed(getRequest.substr(i, 1)), hsIncomplete) << i;
    EXPECT_EQ(f.feed(getRequest.substr(getRequest.size() - 1)), hsParsed);
    EXPECT_EQ(f.buffer, "");
}

TEST(HeaderStep, TwoCarriageReturnsEndAHeader) {
    Feeder f;
    // The pair is split between two reads, so the scan must not move past a carriage return at the
    // end of the buffer.
    EXPECT_EQ(f.feed("GET /cr HTTP/1.1\rHost: h\r"), hsIncomplete);
    EXPECT_EQ(f.feed("\rrest"), hsParsed);
    EXPECT_EQ(f.request.url, "/cr");
    EXPECT_EQ(f.request.ver, "1.1");
    EXPECT_EQ(f.request.getHeader("Host"), "h");
    EXPECT_EQ(f.buffer, "rest");
}

TEST(HeaderStep, CrLfCrLfWinsOverAnEarlierCrCr) {
    Feeder f;
    // The longer ending is looked for first, even though the two carriage returns come earlier.
    // Otherwise "A: b" would be left in the buffer as the start of another request.
    EXPECT_EQ(f.feed("GET /x HTTP/1.1\r\rA: b\r\n\r\ntail"), hsParsed);
    EXPECT_EQ(f.request.full, "GET /x HTTP/1.1\r\rA: b");
    EXPECT_EQ(f.buffer, "tail");
}

TEST(HeaderStep, LineFeedsAloneDoNotEndAHeader) {
    Feeder f;
    EXPECT_EQ(f.feed("GET / HTTP/1.1\n\n"), hsIncomplete);
}

TEST(HeaderStep, CtrlCInAnUnfinishedHeaderCloses) {
    Feeder f;
    EXPECT_EQ(f.feed("GET /"), hsIncomplete);
    EXPECT_EQ(f.feed("x\x03"), hsCtrlC);
    // The buffer is not consumed, so the character is still found on the next call.
    EXPECT_EQ(f.feed(""), hsCtrlC) << "asking again gives the same answer";
    Feeder g;
    EXPECT_EQ(g.feed("GET /\x03 HTTP/1.1\r\n\r\n"), hsParsed) << "a finished header is read anyway";
}

TEST(HeaderStep, TooLargeOnlyPastTheWaitLimit) {
    Feeder f;
    // Exactly maxHeaderWait bytes are still waited on; the next byte is the one too many.
    const std::string big(maxHeaderWait, 'a');
    EXPECT_EQ(f.feed(big), hsIncomplete);
    EXPECT_EQ(f.feed("b"), hsTooLarge);
    EXPECT_EQ(f.buffer.size(), maxHeaderWait + 1) << "nothing is consumed";

    // A browser's header with many cookies, well past the old 2 KB, is still read.
    Feeder g;
    const std::string cookies = "GET / HTTP/1.1\r\nCookie: c=" + std::string(8000, 'x') + "\r\n\r\n";
    EXPECT_EQ(g.feed(cookies.substr(0, 4000)), hsIncomplete);
    EXPECT_EQ(g.feed(cookies.substr(4000)), hsParsed);
    EXPECT_EQ(g.request.getCookie("c").size(), 8000u);
}

TEST(HeaderStep, UnparsableHeaderIsDiscardedAndTheRecordKept) {
    Feeder f;
    ASSERT_EQ(f.feed("GET /first HTTP/1.1\r\n\r\n"), hsParsed);
    // The bad header is removed up to its own end, so the request behind it can be read by the
    // next call. Until then the record still describes "/first".
    EXPECT_EQ(f.feed("GET\r\n\r\nGET /second HTTP/1.1\r\n\r\n"), hsDiscarded);
    EXPECT_EQ(f.request.url, "/first");
    EXPECT_EQ(f.buffer, "GET /second HTTP/1.1\r\n\r\n");
    EXPECT_EQ(f.feed(""), hsParsed);
    EXPECT_EQ(f.request.url, "/second");
}

TEST(HeaderStep, PostCountsTheBodyBytesAlreadyBuffered) {
    Feeder f;
    EXPECT_EQ(f.feed("POST /u HTTP/1.1\r\nContent-Length: 10\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n\r\nabcd"),
              hsParsed);
    EXPECT_EQ(f.request.method, ThttpMethod::POST);
    // The 4 buffered bytes are counted as received, leaving 10 - 4 = 6 to come, but they stay in
    // the buffer for whatever reads the body.
    EXPECT_EQ(f.post.received, 4);
    EXPECT_EQ(f.post.remaining(), 6);
    EXPECT_EQ(f.buffer, "abcd");
}

TEST(HeaderStep, LineBreaksBeforeARequestLineAreDropped) {
    // "\r\n\r\n" also looks like the end of a header, so the breaks have to be dropped before the
    // search, or an empty header would be found.
    for (std::string_view before : {"\r\n", "\r\n\r\n", "\n", "\r\n\r\n\r\n\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(before)));
        Feeder f;
        EXPECT_EQ(f.feed(std::string(before) + "GET /b HTTP/1.1\r\n\r\n"), hsParsed);
        EXPECT_EQ(f.request.method, ThttpMethod::GET);
        EXPECT_EQ(f.request.url, "/b");
    }
    Feeder g;
    EXPECT_EQ(g.feed("\r\n"), hsIncomplete);
    // The break is dropped even while no request line has come.
    EXPECT_EQ(g.buffer, "");
}

// Another method's body is skipped by its length, whether it came with the header or not, and
// never read as a request of its own.
TEST(HeaderStep, TheBodyOfAnotherMethodIsSkipped) {
    Feeder f;
    EXPECT_EQ(f.feed("GET /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nHELLOGET /next"), hsParsed);
    EXPECT_EQ(f.buffer, "GET /next");
    EXPECT_EQ(f.post.remaining(), 0);
    Feeder g;
    // Four of the ten body bytes came along and are dropped at once, which leaves 6.
    EXPECT_EQ(g.feed("HEAD /a HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd"), hsParsed);
    EXPECT_EQ(g.buffer, "");
    EXPECT_EQ(g.post.remaining(), 6) << "the rest is skipped as it comes";
}

TEST(HeaderStep, ABodyInATransferCodingIsRefused) {
    // The coding is recognised in a list and in any case. Without a length, the end of such a body
    // is unknown here, and the request text inside it must not be taken for a new request.
    for (const char* coding : {"chunked", "gzip, chunked", "Chunked"}) {
        Feeder f;
        EXPECT_EQ(f.feed(std::string("POST /u HTTP/1.1\r\nTransfer-Encoding: ") + coding +
                         "\r\n\r\n0\r\n\r\nGET /hidden HTTP/1.1\r\n\r\n"),
                  hsCodedBody)
            << coding;
    }
    // "identity" means that the body is not coded, so the length applies as usual.
    Feeder plain;
    EXPECT_EQ(plain.feed("POST /u HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 0\r\n\r\n"),
              hsParsed);
}

TEST(HeaderStep, BookmarkPastTheBufferStartsOver) {
    Feeder f;
    // The buffer will hold only 18 bytes, so searching from 1000 would miss the end of the header.
    // After a parsed header the bookmark is back at 0, ready for the next one.
    f.scanned = 1000;
    EXPECT_EQ(f.feed("GET / HTTP/1.1\r\n\r\n"), hsParsed);
    EXPECT_EQ(f.scanned, 0u);
}

} // namespace
} // namespace kiv
