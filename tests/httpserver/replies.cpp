/*
 * Runs a server and raw clients in one process and compares the replies with the exact bytes
 * expected. A test sets answer, the handler that fills c.reply for a request, then sends request
 * text through a client and reads the reply back. Tests that count events or look at srv.conns
 * often wait for evReplySent first, since a client can hold the whole reply before the server has
 * reported it. Ranges, redirects, errors, files, posted bodies and write sizes are covered, along
 * with whether the connection stays open afterwards.
 */
#include "serverFixture.h"

#include <unistd.h>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Holds a 1000-byte file and the same bytes in memory, so that a reply made from the file can be
// compared with a slice of the string.
class Replies : public ServerTest {
protected:
    Replies() : file(makeFile("1000.bin", patternBytes(1000))) {}

    // Serves the 1000-byte file to GET and, with rmHeadOnly, to HEAD.
    void serveFile() {
        answer = [this](ThttpConn& c) {
            c.reply.mode = c.request.method == ThttpMethod::HEAD ? rmHeadOnly : rmHeadAndBody;
            c.reply.contentType = "application/octet-stream";
            c.reply.bodyMode = bmFile;
            c.reply.body = file;
        };
    }
    // Uses a new connection for each call, which tests then reach as clients.back() to see whether
    // the server closed it.
    std::string exchange(const std::string& request) {
        TrawClient& c = client();
        // An ASSERT would not compile here, as it returns without a value and this function
        // returns a string.
        EXPECT_TRUE(c.send(request));
        return readReply(c);
    }

    std::string file;
    std::string bytes = patternBytes(1000);
};

TEST_F(Replies, Ranges) {
    serveFile();
    const std::string type = "Content-Type: application/octet-stream\r\n";
    const std::string whole = "HTTP/1.1 200 OK\r\n" + type + "Content-Length: 1000\r\n\r\n" + bytes;
    // Both ends are inclusive, as in the header itself: 100 to 199 is 199 - 100 + 1 = 100 bytes.
    auto partial = [&](int first, int last) {
        return "HTTP/1.1 206 Partial Content\r\n" + type + "Content-Range: bytes " + std::to_string(first) +
               "-" + std::to_string(last) + "/1000\r\nContent-Length: " + std::to_string(last - first + 1) +
               "\r\n\r\n" + bytes.substr(first, last - first + 1);
    };
    // The error text goes out as what it is, not as the file.
    const std::string unsatisfiable =
        "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Type: text/html\r\n"
        "Content-Range: bytes */1000\r\n\r\n416 - Requested range not satisfiable";
    // staysOpen is false for the 416 rows. Their reply has no Content-Length, so the close is what
    // marks the end of the text.
    struct Row {
        const char* range;
        std::string reply;
        bool staysOpen;
    };
    // A range that covers the whole file is answered with a plain 200, not a 206. For "bytes=-100"
    // the first byte is 1000 - 100 = 900; for "bytes=1000-" it lies just past the last byte, 999,
    // so nothing can be sent.
    const Row rows[] = {
        {"", whole, true},
        {"bytes=0-", whole, true},
        {"bytes=0-1000", whole, true}, // last byte clamped to the end
        {"bytes=100-199", partial(100, 199), true},
        {"bytes=-100", partial(900, 999), true},
        {"bytes=500-5000", partial(500, 999), true},
        {"bytes=999-", partial(999, 999), true},
        {"bytes=-5000", whole, true},
        {"bytes=300-200", whole, true}, // backwards: not a range at all
        {"bytes=1000-", unsatisfiable, false},
        {"bytes=1000-2000", unsatisfiable, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range);
        TrawClient& c = client();
        // The empty row sends no Range header at all, rather than an empty one.
        std::string range = *row.range ? std::string("Range: ") + row.range + "\r\n" : "";
        ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n" + range + "\r\n"));
        EXPECT_EQ(readReply(c), row.reply);
        if (!row.staysOpen) {
            EXPECT_TRUE(c.peerClosed());
        }
        c.close();
    }
}

TEST_F(Replies, HeadOnlySendsTheHeaderOfGetAndStaysIdle) {
    serveFile();
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    std::string get = c.readUntil("\r\n\r\n");
    // The body has to be read off before the HEAD is sent, or its bytes would be taken for the
    // start of the next reply.
    c.readCount(1000);
    ASSERT_TRUE(waitEvent(evReplySent));
    ASSERT_TRUE(c.send("HEAD / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(c.readUntil("\r\n\r\n"), get);
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.conns.front()->state == csIdle; }));
    // Gives a body sent by mistake after the HEAD's header time to arrive, so that the empty read
    // below means something.
    runFor(mainLoop(), 50ms);
    EXPECT_EQ(c.readAvailable(), "");
    EXPECT_EQ(count(evReplySent), 2);   // the HEAD's too: the header was all of it
    EXPECT_EQ(count(evStreamEnded), 1); // but only the GET sent the file
    // A further request on the same connection shows that the HEAD left it usable, with nothing
    // stray ahead of the next status line. That line is 30 bytes long with its line break.
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nRange: bytes=-10\r\n\r\n"));
    EXPECT_EQ(readReply(c).substr(0, 30), "HTTP/1.1 206 Partial Content\r\n");
    EXPECT_EQ(srv.conns.front()->reply.statusCode, 206); // what the log reports
}

TEST_F(Replies, RedirectCarriesTheUrlEverywhereAndCloses) {
    answer = [](ThttpConn& c) {
        c.reply.mode = rmRedirect;
        c.reply.url = "/a/";
    };
    std::string got = exchange("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(got, "HTTP/1.1 302 Found\r\nContent-Type: text/html\r\nLocation: /a/\r\n\r\n"
                   "<html><head><meta http-equiv=\"refresh\" content=\"url=/a/\" /></head>"
                   "<body onload='window.location=\"/a/\"'>302 - <a href=\"/a/\">Redirection to /a/</a>"
                   "</body></html>");
    // The redirect carries no Content-Length, so the client learns from the close that the page is
    // complete.
    EXPECT_TRUE(clients.back()->peerClosed());
}

// The carriage return and line feed are dropped from the URL and the rest is kept, so "/x" and
// "Set-Cookie: a=b" run together in one Location line. If the line break went out, the client
// would read a second header there.
TEST_F(Replies, LocationCannotBeSplitByTheUrl) {
    answer = [](ThttpConn& c) {
        c.reply.mode = rmMovedPermanently;
        c.reply.url = "/x\r\nSet-Cookie: a=b";
    };
    std::string got = exchange("GET / HTTP/1.1\r\n\r\n");
    // Only the header is compared, as the default body of this mode repeats the URL.
    EXPECT_EQ(got.substr(0, got.find("\r\n\r\n")),
              "HTTP/1.1 301 Moved Permanently\r\nContent-Type: text/html\r\nLocation: /xSet-Cookie: a=b");
}

TEST_F(Replies, ErrorModesAndTheirHeaders) {
    struct Row {
        TreplyMode mode;
        std::string reply;
    };
    // The 304 row has no phrase, no body and no X-A line; the handler adds that header to the
    // other two alone.
    const Row rows[] = {
        {rmNotModified, "HTTP/1.1 304 \r\nContent-Type: text/html\r\n\r\n"},
        {rmUnauthorized, "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/html\r\n"
                         "WWW-Authenticate: Basic realm=\"Password protected resource\"\r\nX-A: 1\r\n\r\n"
                         "401 - You are not authorized to access this file"},
        {rmOverload, "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nX-A: 1\r\n\r\n"
                     "503 - Server is overloaded, retry later"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(replyModeName(row.mode));
        answer = [&](ThttpConn& c) {
            c.reply.mode = row.mode;
            if (row.mode != rmNotModified) c.addHeader("X-A: 1");
        };
        // The request asks for a range on purpose: an error text must go out whole, not from its
        // sixth byte on.
        EXPECT_EQ(exchange("GET / HTTP/1.1\r\nRange: bytes=5-\r\n\r\n"), row.reply);
        EXPECT_TRUE(clients.back()->peerClosed());
    }
}

// A reason set by the handler replaces the standard phrase of the 403, and a body it sets replaces
// the default text. The range in the request must not cut that body either, which would leave "
// away".
TEST_F(Replies, ReasonSetByTheHandlerAndOwnErrorBody) {
    answer = [](ThttpConn& c) {
        c.reply.mode = rmDeny;
        c.reply.reason = "Banned";
        c.reply.body = "go away";
    };
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\nRange: bytes=2-\r\n\r\n"),
              "HTTP/1.1 403 Banned\r\nContent-Type: text/html\r\n\r\ngo away");
}

// With no bytes to send, no later write can report the end of the stream, so the end has to be
// noticed at once and evReplySent has to be the very next event.
TEST_F(Replies, EmptyFileEndsItsStreamAtOnce) {
    std::string empty = makeFile("empty", "");
    answer = [&](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        c.reply.bodyMode = bmFile;
        c.reply.body = empty;
    };
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(waitEvent(evReplySent));
    std::vector<std::string> got = eventNames();
    auto ended = std::find(got.begin(), got.end(), "evStreamEnded");
    ASSERT_NE(ended, got.end());
    EXPECT_EQ(*(ended + 1), "evReplySent");
}

// Two ways to have no body give two answers: a file that cannot be opened is a 500 with its own
// event, while stream mode without a stream is a 404.
TEST_F(Replies, BodyThatCannotBeOpened) {
    answer = [&](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        c.reply.bodyMode = bmFile;
        c.reply.body = folder + "/missing";
    };
    EXPECT_EQ(
        exchange("GET / HTTP/1.1\r\n\r\n"),
        "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n\r\n500 - Internal server error");
    EXPECT_EQ(count(evCannotOpenFile), 1);
    answer = [&](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        c.reply.bodyMode = bmStream; // and no stream
    };
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n404 - File not found");
}

// A handler that opened the file to read its facts leaves it in the reply: that open file is
// sent, even once its name is gone. A stream a reply left unused is not the next reply's body.
TEST_F(Replies, FileTheHandlerOpenedIsSentAndNotKeptForTheNextReply) {
    // Three replies go over one connection, since a stream left behind could only show up in a
    // later reply of the same connection.
    const std::string other = makeFile("other", "other bytes");
    const std::string stray = makeFile("stray", "stray bytes");
    bool firstReply = true;
    answer = [&](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        if (firstReply) {
            c.reply.bodyMode = bmFile;
            c.reply.body = file;
            // Unlinking removes the name but not the data, which lives as long as the file is
            // open. Opening the path again at send time would fail, so a full reply proves that
            // this stream was used.
            c.reply.bodyStream = TfileStream::open(file);
            ::unlink(file.c_str());
        } else {
            // The body mode is left alone here, so the text is sent and the stream is the unused
            // one.
            c.reply.bodyStream = TfileStream::open(stray);
            c.reply.body = "text";
        }
        firstReply = false;
    };
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n" + bytes);
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\ntext");
    // "other bytes" and "stray bytes" are both 11 bytes long, so Content-Length would be the same
    // for either; it is the body that tells them apart.
    answer = [&](ThttpConn& r) {
        r.reply.mode = rmHeadAndBody;
        r.reply.bodyMode = bmFile;
        r.reply.body = other;
    };
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 11\r\n\r\nother bytes");
}

TEST_F(Replies, OverlongHeaderIsAnswered414AtOnce) {
    TrawClient& c = client();
    // No line break is sent, so the header cannot be complete, and the answer has to come from its
    // size alone, without the handler being called.
    ASSERT_TRUE(c.send("GET /" + std::string(maxHeaderWait + 10, 'a')));
    EXPECT_EQ(c.readUntilClose(), "HTTP/1.1 414 Request-URI Too Large\r\nContent-Type: text/html\r\n\r\n"
                                  "414 - The request has exceeded the max length allowed");
    EXPECT_EQ(count(evRequestReady), 0);
}

TEST_F(Replies, PostBodyIsConsumedAndTheNextRequestFollows) {
    answer = [](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        c.reply.body = c.request.url;
    };
    TrawClient& c = client();
    // Half of the 10 body bytes come with the header. The request must not reach the handler until
    // the other half is there.
    ASSERT_TRUE(c.send("POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234"));
    runFor(mainLoop(), 30ms);
    EXPECT_EQ(count(evRequestReady), 0);
    // One send completes the body and brings the next request. The five digits must be taken as
    // body, or the second request line would begin with them.
    ASSERT_TRUE(c.send("56789GET /g HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\n/p");
    EXPECT_EQ(readReply(c), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\n/g");
    EXPECT_EQ(count(evPostEnd), 1);
}

// The file is opened at its full size and then cut to nothing, so the header promises bytes that
// no longer exist. Closing is the way left to tell the client that the reply is short, and
// evReplySent must not be reported for it.
TEST_F(Replies, FileThatShrinksMidReplyEndsTheConnection) {
    for (size_t size : {4000u, 100000u}) { // read and sent, or handed to sendfile
        SCOPED_TRACE(size);
        std::string path = makeFile("shrinks", patternBytes(size));
        answer = [&](ThttpConn& c) {
            c.reply.mode = rmHeadAndBody;
            c.reply.bodyMode = bmStream;
            c.reply.bodyStream = TfileStream::open(path);
            ASSERT_EQ(truncate(path.c_str(), 0), 0);
        };
        TrawClient& c = client();
        ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
        std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(size) +
            "\r\n\r\n";
        EXPECT_EQ(c.readUntilClose(), head);
        EXPECT_TRUE(c.peerClosed());
        EXPECT_EQ(count(evReplySent), 0);
    }
}

TEST_F(Replies, LargeFileArrivesWholeAndCountsItsBody) {
    // The file has 3 << 20 = 3145728 bytes, and the range from byte 1 leaves 3145727 of them to be
    // sent.
    std::string big = patternBytes(3 << 20);
    std::string path = makeFile("big", big);
    answer = [&](ThttpConn& c) {
        c.reply.mode = rmHeadAndBody;
        c.reply.bodyMode = bmFile;
        c.reply.body = path;
    };
    TrawClient& c = client();
    ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nRange: bytes=1-\r\n\r\n"));
    std::string got = readReply(c);
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), big.substr(1));
    ASSERT_TRUE(waitEvent(evReplySent));
    ThttpConn* conn = srv.conns.front();
    // bodyBytesSent leaves the header out and bytesSent counts it. The latter can equal the size
    // of this one reply because the connection has carried no other.
    EXPECT_EQ(conn->bodyBytesSent, static_cast<int64_t>(big.size() - 1));
    EXPECT_EQ(conn->bytesSent, static_cast<int64_t>(got.size()));
    EXPECT_EQ(conn->bytesSentThisReply, 0); // back to idle
    EXPECT_EQ(count(evStreamEnded), 1);
}

// What "-b 1000" sets: each write to the kernel holds 1000 bytes at most, for a body in memory
// and for a file sent straight from the disk.
TEST_F(Replies, SmallWriteSizeStillSendsTheWholeBody) {
    // Hides the fixture's string of the same name; 200000 bytes at 1000 per write need at least
    // 200 writes.
    const std::string bytes = patternBytes(200000);
    const std::string path = makeFile("big.bin", bytes);
    for (const TbodyMode mode : {bmString, bmFile}) {
        SCOPED_TRACE(mode == bmFile ? "file" : "text");
        answer = [&](ThttpConn& c) {
            c.setWriteSize(1000);
            c.reply.mode = rmHeadAndBody;
            c.reply.bodyMode = mode;
            c.reply.body = mode == bmFile ? path : bytes;
        };
        // Events of the previous pass are dropped, or its writes would count towards this one's
        // 200.
        events.clear();
        TrawClient& c = client();
        ASSERT_TRUE(c.send("GET / HTTP/1.1\r\n\r\n"));
        std::string got = readReply(c);
        EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), bytes);
        ASSERT_TRUE(waitEvent(evReplySent));
        EXPECT_EQ(srv.conns.back()->writeSize(), 1000u);
        EXPECT_GE(count(evDataSent), 200) << "one write per 1000 bytes at most";
    }
}

} // namespace
} // namespace kiv
