/*
 * Checks the lookup tables and small functions that replies are built from, without a server or a
 * connection. The tests call them directly with fixed input: reply modes give a name, a status
 * code and a default body, ThttpReply builds status lines, resolveRange turns a requested range
 * into byte positions, and connection states give display names. Two of the tables are tied to the
 * numeric order of their enums, so a new value has to be added here at the same position.
 */
#include "httpserver/events.h"
#include "httpserver/reply.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(ReplyModes, TableInOrder) {
    struct Row {
        TreplyMode mode;
        const char* name;
        int code;
    };
    const Row rows[] = {
        {rmHeadAndBody, "Head+Body", 200},
        {rmHeadOnly, "Head only", 200},
        {rmDeny, "Deny", 403},
        {rmUnauthorized, "Unauthorized", 401},
        {rmNotFound, "Not found", 404},
        {rmBadRequest, "Bad request", 400},
        {rmInternalError, "Internal error", 500},
        {rmClose, "Close", 0},
        {rmIgnore, "Ignore", 0},
        {rmMethodNotAllowed, "Unallowed method", 405},
        {rmRedirect, "Redirect", 302},
        {rmOverload, "Overload", 503},
        {rmRequestTooLarge, "Request too large", 414},
        {rmMovedPermanently, "Moved permanently", 301},
        {rmNotModified, "Not Modified", 304},
        {rmRangeNotSatisfiable, "Range not satisfiable", 416},
        {rmNotImplemented, "Not implemented", 501},
    };
    // The index stands for the mode's numeric value, so rows have to follow the order of the enum.
    // A mode inserted in the middle fails from its place onwards until its row is added.
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].mode, static_cast<TreplyMode>(i));
        EXPECT_EQ(replyModeName(rows[i].mode), rows[i].name);
        EXPECT_EQ(replyModeCode(rows[i].mode), rows[i].code);
    }
}

// The redirect page names the URL in four places and the moved text in two; replacing just the
// first would leave a broken link. Texts that have no place for a URL ignore it.
TEST(ReplyModes, DefaultBodiesReplaceEveryUrl) {
    EXPECT_EQ(replyModeDefaultBody(rmNotFound, "/x"), "404 - File not found");
    EXPECT_EQ(replyModeDefaultBody(rmNotModified, "/x"), "");
    EXPECT_EQ(replyModeDefaultBody(rmRangeNotSatisfiable, ""), "416 - Requested range not satisfiable");
    EXPECT_EQ(replyModeDefaultBody(rmMovedPermanently, "/a/"),
              "301 - Moved permanently to <a href=\"/a/\">/a/</a>");
    EXPECT_EQ(replyModeDefaultBody(rmRedirect, "/a/"),
              "<html><head><meta http-equiv=\"refresh\" content=\"url=/a/\" /></head>"
              "<body onload='window.location=\"/a/\"'>302 - <a href=\"/a/\">Redirection to /a/</a>"
              "</body></html>");
}

// The Content-Type line appears only when contentType is set. A status without a phrase keeps the
// space after its code, as in "304 ".
TEST(ReplyModes, StatusLineUsesStandardOrOwnPhrase) {
    ThttpReply r;
    r.contentType = "text/html";
    EXPECT_EQ(r.statusLine(404), "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n");
    ThttpReply own;
    own.reason = "Banned";
    EXPECT_EQ(own.modeStatusLine(rmDeny), "HTTP/1.1 403 Banned\r\n");
    ThttpReply empty;
    EXPECT_EQ(empty.statusLine(304), "HTTP/1.1 304 \r\n");
    EXPECT_EQ(statusPhrase(416), "Range Not Satisfiable");
    EXPECT_EQ(statusPhrase(299), "");
}

TEST(ResolveRange, Cases) {
    struct Row {
        int64_t first, last, size;
        TbyteRange::Tkind kind;
        int64_t wantFirst, wantLast;
    };
    using R = TbyteRange;
    // In the input, -1 means that this end was not given. First -1 with last 100 therefore asks
    // for the final 100 bytes: 1000 - 100 = 900 up to 999. An empty body gives 0 to -1, so that
    // last - first + 1 still yields its length, 0. An unsatisfiable range has -1 at both ends.
    const Row rows[] = {
        {-1, -1, 1000, R::rkWhole, 0, 999},
        {0, -1, 1000, R::rkWhole, 0, 999},
        {100, 199, 1000, R::rkPartial, 100, 199},
        {-1, 100, 1000, R::rkPartial, 900, 999},
        {-1, 5000, 1000, R::rkWhole, 0, 999},      // suffix longer than the body
        {0, 1000, 1000, R::rkWhole, 0, 999},       // last byte clamped
        {500, 5000, 1000, R::rkPartial, 500, 999}, // last byte clamped
        {999, -1, 1000, R::rkPartial, 999, 999},
        {1000, -1, 1000, R::rkUnsatisfiable, -1, -1},
        {1000, 2000, 1000, R::rkUnsatisfiable, -1, -1},
        {-1, 0, 1000, R::rkUnsatisfiable, -1, -1}, // zero-length suffix
        {300, 200, 1000, R::rkWhole, 0, 999},      // backwards: ignored
        {-1, -1, 0, R::rkWhole, 0, -1},            // empty body, no range
        {0, -1, 0, R::rkUnsatisfiable, -1, -1},
        {-1, 10, 0, R::rkUnsatisfiable, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.first << "," << row.last << " of " << row.size);
        TbyteRange got = resolveRange(row.first, row.last, row.size);
        EXPECT_EQ(got.kind, row.kind);
        EXPECT_EQ(got.firstByte, row.wantFirst);
        EXPECT_EQ(got.lastByte, row.wantLast);
    }
}

TEST(ConnStates, DisplayNames) {
    const char* names[] = {"idle",     "requesting", "receiving",   "thinking",
                           "replying", "sending",    "disconnected"};
    // The state is used as the index, so the names have to stand in the order of the enum, from
    // csIdle at 0 to csClosed at the end.
    for (int s = csIdle; s <= csClosed; ++s)
        EXPECT_EQ(connStateName(static_cast<TconnState>(s)), names[s]);
}

} // namespace
} // namespace kiv
