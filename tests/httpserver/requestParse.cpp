/*
 * Checks how parseHeader turns the text of a request header into a ThttpRequest, a ThttpPost and a
 * keep-alive flag, without any socket. Most tests go through parse(), which starts from fresh
 * records, so a table row cannot be affected by the row before it. The tests that call parseHeader
 * directly hand it records that already hold values, to show what a failed call leaves alone and
 * what a successful one resets. SCOPED_TRACE names the input of the failing row, since the rows
 * share the same assertions.
 */
#include "httpserver/request.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// Collects what parseHeader writes through its reference parameters, plus its result. Both flags
// start as false, so a true seen by a test was set by the call.
struct Parsed {
    ThttpRequest request;
    ThttpPost post;
    bool persistent = false;
    bool ok = false;
};

// The default of true leaves the keep-alive decision to the header itself; only the KeepAlive rows
// pass false. The result of parseHeader goes into ok rather than being asserted here, so a caller
// that cares has to check it.
Parsed parse(std::string_view header, bool persistentConnections = true) {
    Parsed p;
    p.ok = parseHeader(header, persistentConnections, p.request, p.post, p.persistent);
    return p;
}

// An empty ver means that no version was recognised, which is not a failure.
struct RequestLineCase {
    const char* header;
    ThttpMethod method;
    const char* url;
    const char* ver;
};

TEST(RequestParse, RequestLine) {
    // Blanks are significant: the method ends at the first one and the URL at the next. In "GET /a
    // b HTTP/1.1" the URL is therefore "/a", and since the rest, "b HTTP/1.1", does not begin with
    // HTTP/, ver stays empty. A doubled blank after GET gives an empty URL for the same reason.
    // The method matches in either case, and the version text comes back in upper case, as 1.1x
    // becoming 1.1X shows.
    const RequestLineCase cases[] = {
        {"GET / HTTP/1.1", ThttpMethod::GET, "/", "1.1"},
        {"get /a%20b?x=1 HTTP/1.0", ThttpMethod::GET, "/a%20b?x=1", "1.0"},
        {"Post /up http/1.1", ThttpMethod::POST, "/up", "1.1"},
        {"HEAD /x HTTP/2", ThttpMethod::HEAD, "/x", "2"},
        {"OPTIONS * HTTP/1.1", ThttpMethod::UNK, "*", "1.1"},
        {"GET /", ThttpMethod::GET, "/", ""},
        {"GET ", ThttpMethod::GET, "", ""},
        {"GET /a b HTTP/1.1", ThttpMethod::GET, "/a", ""},
        {"GET  /a HTTP/1.1", ThttpMethod::GET, "", ""},
        {"GET / ftp/1.1", ThttpMethod::GET, "/", ""},
        {"GET / HTTP/1.1x", ThttpMethod::GET, "/", "1.1X"},
        // A version-less request line ends at its line break, not at the next header's blank.
        {"GET /\r\nHost: h", ThttpMethod::GET, "/", ""},
        {"GET / HTTP/1.1\rHost: h", ThttpMethod::GET, "/", "1.1"},
        // No blank among the first ten bytes: those ten are the token and the eleventh goes too.
        {"ABCDEFGHIJK/url HTTP/1.1", ThttpMethod::UNK, "/url", "1.1"},
        {"GETGETGETG /u HTTP/1.1", ThttpMethod::UNK, "/u", "1.1"},
        {"ABCDEFGHIJ", ThttpMethod::UNK, "", ""},
        {"\r\nGET / HTTP/1.1", ThttpMethod::UNK, "/", "1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const Parsed p = parse(c.header);
        // An unknown method, an empty URL or a missing version still counts as a parsed request;
        // only a text with no room for a method token fails.
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.request.method, c.method);
        EXPECT_EQ(p.request.url, c.url);
        EXPECT_EQ(p.request.ver, c.ver);
        // The whole input is kept unchanged in full, header lines included, even where the parts
        // taken from it were cut short or changed case.
        EXPECT_EQ(p.request.full, c.header);
    }
}

// Without a blank, ten characters are needed: nine, as in "ABCDEFGHI", fail, while the ten of
// "ABCDEFGHIJ" pass in the test above.
TEST(RequestParse, TooShortForAMethodTokenFailsAndChangesNothing) {
    for (const char* header : {"", "GET", "ABCDEFGHI"}) {
        SCOPED_TRACE(header);
        ThttpRequest request;
        request.url = "/previous";
        ThttpPost post;
        post.length = 7;
        // Starts as true, the opposite of the usual default, so that a reset before the length
        // check would show.
        bool persistent = true;
        EXPECT_FALSE(parseHeader(header, true, request, post, persistent));
        EXPECT_EQ(request.url, "/previous");
        EXPECT_EQ(post.length, 7);
        EXPECT_TRUE(persistent);
    }
}

// The four texts differ only in their line breaks and must give the same two headers. In the last
// one the LF CR pair must not leave an empty header between Host and X-Two.
TEST(RequestParse, HeaderLinesEndAtCrLfOrCrLf) {
    for (const char* header :
         {"GET / HTTP/1.1\r\nHost: a\r\nX-Two:b: c", "GET / HTTP/1.1\nHost: a\nX-Two:b: c",
          "GET / HTTP/1.1\rHost: a\rX-Two:b: c", "GET / HTTP/1.1\r\nHost: a\n\rX-Two:b: c"}) {
        SCOPED_TRACE(header);
        const Parsed p = parse(header);
        ASSERT_EQ(p.request.headers.size(), 2u);
        EXPECT_EQ(p.request.headers[0].name, "Host");
        // The stored value keeps the blank after the colon; trimming is left to getHeader.
        EXPECT_EQ(p.request.headers[0].value, " a");
        EXPECT_EQ(p.request.headers[1].name, "X-Two");
        // A line is split at its first colon, so later colons belong to the value.
        EXPECT_EQ(p.request.headers[1].value, "b: c");
    }
}

TEST(RequestParse, HeaderLookupIgnoresCaseTakesTheFirstAndTrims) {
    // Blanks and tabs are trimmed at both ends of the value, and of two lines with the same name
    // the first wins.
    const Parsed p = parse("GET / HTTP/1.1\r\nx-thing:  one \t\r\nX-THING: two\r\nNoColon\r\nEmpty:");
    EXPECT_EQ(p.request.getHeader("X-Thing"), "one");
    EXPECT_EQ(p.request.getHeader("empty"), "");
    // A missing header and one with an empty value give the same answer, so getHeader alone cannot
    // tell them apart.
    EXPECT_EQ(p.request.getHeader("Missing"), "");
    // The line without a colon is stored as well, which makes four.
    EXPECT_EQ(p.request.headers.size(), 4u);
}

// The five lines are still split and stored, but for an unknown method nothing is derived from
// them: lookups come back empty, and the range and the post record keep their defaults.
TEST(RequestParse, UnknownMethodHidesHeadersAndCookies) {
    const Parsed p = parse("OPTIONS / HTTP/1.1\r\nHost: h\r\nCookie: a=1\r\nRange: bytes=1-2\r\n"
                           "Content-Type: multipart/form-data; boundary=X\r\nContent-Length: 5");
    EXPECT_EQ(p.request.method, ThttpMethod::UNK);
    EXPECT_EQ(p.request.headers.size(), 5u);
    EXPECT_EQ(p.request.getHeader("Host"), "");
    EXPECT_EQ(p.request.getCookie("a"), "");
    EXPECT_EQ(p.request.firstByte, -1);
    EXPECT_EQ(p.post.mode, pmNone);
    EXPECT_EQ(p.post.length, 0);
}

TEST(RequestParse, Cookies) {
    // Semicolons, blanks and tabs all separate cookies, and runs of them add no empty entries. The
    // first line therefore gives a, b, c, d, g and h, and the second Cookie line adds nothing to
    // those six. Each piece is split at its first equals sign, so d holds "e=f", and g, which has
    // none, gets an empty value. Values are URL-decoded, but a broken escape such as %zz stays as
    // written.
    const Parsed p = parse("GET / HTTP/1.1\r\nCookie:  a=1; b=x%20y;;c=%zz  d=e=f\tg ;h=\r\n"
                           "Cookie: a=second");
    const auto& cookies = p.request.cookies;
    ASSERT_EQ(cookies.size(), 6u);
    EXPECT_EQ(p.request.getCookie("A"), "1");
    EXPECT_EQ(p.request.getCookie("b"), "x y");
    EXPECT_EQ(p.request.getCookie("c"), "%zz");
    EXPECT_EQ(p.request.getCookie("d"), "e=f");
    EXPECT_EQ(cookies[4].name, "g");
    EXPECT_EQ(cookies[4].value, "");
    EXPECT_EQ(cookies[5].name, "h");
    EXPECT_EQ(p.request.getCookie("missing"), "");
}

// A bound of -1 means that it was not given or could not be used.
struct RangeCase {
    const char* value;
    std::int64_t first, last;
};

TEST(RequestParse, Range) {
    // The value is split at the first dash after "bytes=". For "0-5,10-20" the second part is
    // "5,10-20", which is not a number, so last stays -1 while first is 0. A first number that is
    // malformed or too large discards both bounds: keeping the 1 of "99999999999999999999-1" would
    // give -1 and 1, the same pair that the suffix form "bytes=-1" stands for.
    const RangeCase cases[] = {
        {"bytes=100-", 100, -1},
        {"bytes=-100", -1, 100},
        {"bytes=100-200", 100, 200},
        {"BYTES=5-6", 5, 6},
        {"bytes=a-b", -1, -1},
        {"bytes=0-5,10-20", 0, -1},
        {"bytes=7", 7, -1},
        {"bytes=", -1, -1},
        {"bytes=99999999999999999999-1", -1, -1},
        {"bytes=9223372036854775807-", INT64_MAX, -1},
        {"items=1-2", -1, -1},
        {"1-2", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Parsed p = parse(std::string("GET / HTTP/1.1\r\nRange: ") + c.value);
        EXPECT_EQ(p.request.firstByte, c.first);
        EXPECT_EQ(p.request.lastByte, c.last);
    }
}

struct AuthCase {
    const char* value;
    const char* user;
    const char* pwd;
};

TEST(RequestParse, BasicAuthorization) {
    // The decoded text is split at its first colon, so a password may contain colons. Blanks are
    // trimmed from the user but kept in the password: " u :p:q " gives "u" and "p:q ". Without a
    // colon the whole text is the user. Another scheme, or no credentials at all, leaves both
    // empty.
    const AuthCase cases[] = {
        {"Basic dXNlcjpwdw==", "user", "pw"}, // user:pw
        {"basic IHUgOnA6cSA=", "u", "p:q "},  // " u :p:q "
        {"Basic dXNlcg==", "user", ""},       // user
        {"Digest dXNlcjpwdw==", "", ""},      {"Basic", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Parsed p = parse(std::string("GET / HTTP/1.1\r\nAuthorization: ") + c.value);
        EXPECT_EQ(p.request.user, c.user);
        EXPECT_EQ(p.request.pwd, c.pwd);
    }
}

struct KeepAliveCase {
    const char* ver;
    const char* connection; // nullptr: no Connection header
    bool persistentConnections;
    bool expected;
};

TEST(RequestParse, KeepAlive) {
    // Version 1.1 and above stay open unless the Connection header says close, and versions below
    // need keep-alive. Where both words appear, keep-alive wins, as "Keep-Alive, Close" shows.
    // With persistentConnections false the answer is false whatever the header says.
    const KeepAliveCase cases[] = {
        {"1.1", nullptr, true, true},
        {"1.1", "close", true, false},
        {"1.1", "Keep-Alive, Close", true, true},
        {"1.1", "upgrade, CLOSE", true, false},
        {"1.0", nullptr, true, false},
        {"1.0", "keep-alive", true, true},
        {"1.0", "close", true, false},
        {"2", nullptr, true, true},
        {"0.9", nullptr, true, false},
        {"1.1", nullptr, false, false},
        {"1.0", "keep-alive", false, false},
    };
    for (const auto& c : cases) {
        std::string header = std::string("GET / HTTP/") + c.ver;
        // A null connection leaves the header line out entirely, which is a different case from an
        // empty value.
        if (c.connection) header += std::string("\r\nConnection: ") + c.connection;
        SCOPED_TRACE(header);
        EXPECT_EQ(parse(header, c.persistentConnections).persistent, c.expected);
    }
}

struct PostCase {
    const char* headers;
    TpostMode mode;
    const char* boundary;
    std::int64_t length;
};

TEST(RequestParse, PostKindAndLength) {
    // The boundary is stored with the two leading dashes that delimiter lines carry in the body,
    // so a missing one still gives "--". Double quotes are removed and protect what is between
    // them, while a single quote is an ordinary character. A length that is not entirely a number,
    // such as 12x, gives 0. The value -1 comes out as 4294967295, which is 2^32 - 1, yet
    // 5000000000 is kept whole, so lengths are not limited to 32 bits.
    const PostCase cases[] = {
        {"Content-Type: multipart/form-data; boundary=XYZ\r\nContent-Length: 10", pmMultipart, "--XYZ", 10},
        {"Content-Type: Multipart/Form-Data; boundary=\"q:1=\"; charset=x", pmMultipart, "--q:1=", 0},
        {"Content-Type: multipart/form-data; boundary=a'b; charset=x", pmMultipart, "--a'b", 0},
        {"Content-Type: multipart/form-data", pmMultipart, "--", 0},
        {"Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\nContent-Length: 3", pmUrlencoded,
         "", 3},
        {"Content-Type: text/plain\r\nContent-Length: -1", pmNone, "", 4294967295},
        {"Content-Length: 5000000000", pmNone, "", 5000000000},
        {"Content-Length: abc", pmNone, "", 0},
        {"Content-Length: 12x", pmNone, "", 0},
        {"", pmNone, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        const Parsed p = parse(std::string("POST /u HTTP/1.1\r\n") + c.headers);
        EXPECT_EQ(p.post.mode, c.mode);
        EXPECT_EQ(p.post.boundary, c.boundary);
        EXPECT_EQ(p.post.length, c.length);
    }
}

// The records are reused for a second request, as on a connection that stays open. The first
// header sets the fields checked below to something other than their defaults, and the second
// mentions none of them, so a value left behind would leak from one request into the next.
TEST(RequestParse, EachRequestStartsFromDefaults) {
    ThttpRequest request;
    ThttpPost post;
    bool persistent = false;
    ASSERT_TRUE(
        parseHeader("POST /a HTTP/1.1\r\nCookie: a=1\r\nRange: bytes=1-2\r\nAuthorization: Basic dTpw\r\n"
                    "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: 9",
                    true, request, post, persistent));
    post.received = 9;
    // This field is not filled by the first header, so it is set by hand to show that the reset
    // covers the whole post record.
    post.header = "part";
    ASSERT_TRUE(parseHeader("GET /b HTTP/1.0", true, request, post, persistent));
    EXPECT_EQ(request.url, "/b");
    EXPECT_TRUE(request.cookies.empty());
    EXPECT_EQ(request.firstByte, -1);
    EXPECT_EQ(request.lastByte, -1);
    EXPECT_EQ(request.user, "");
    EXPECT_EQ(request.pwd, "");
    EXPECT_EQ(post.mode, pmNone);
    EXPECT_EQ(post.boundary, "");
    EXPECT_EQ(post.length, 0);
    EXPECT_EQ(post.header, "");
    EXPECT_FALSE(persistent);
}

TEST(RequestParse, ReparsingTheRecordsOwnText) {
    Parsed p = parse("GET /again HTTP/1.1\r\nCookie: a=1");
    // The input here is the record's own full text, which the call itself replaces. The parser
    // must not clear or overwrite it while still reading from it.
    ASSERT_TRUE(parseHeader(p.request.full, true, p.request, p.post, p.persistent));
    EXPECT_EQ(p.request.url, "/again");
    EXPECT_EQ(p.request.getCookie("a"), "1");
    // A text short enough to live inside the string object itself.
    Parsed shortOne = parse("GET / HTTP/1.0");
    // Moving such a short string copies its characters instead of handing over a heap block, so a
    // view of the old object does not follow the move. The longer text above would not show that.
    ASSERT_TRUE(parseHeader(shortOne.request.full, true, shortOne.request, shortOne.post, shortOne.persistent));
    EXPECT_EQ(shortOne.request.full, "GET / HTTP/1.0");
    EXPECT_EQ(shortOne.request.url, "/");
}

TEST(RequestParse, MethodNames) {
    EXPECT_STREQ(methodName(ThttpMethod::UNK), "UNK");
    EXPECT_STREQ(methodName(ThttpMethod::GET), "GET");
    EXPECT_STREQ(methodName(ThttpMethod::POST), "POST");
    EXPECT_STREQ(methodName(ThttpMethod::HEAD), "HEAD");
}

} // namespace
} // namespace kiv
