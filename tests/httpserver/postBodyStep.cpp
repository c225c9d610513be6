/*
 * Drives the post body step through TpostFeed, without sockets, and checks when a body ends, which
 * events it raises and what stays in the buffer. The declared length decides where these bodies
 * stop, and bytes beyond it are left for the next request.
 */
#include "postFeed.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using Tlines = std::vector<std::string>;

TEST(PostBody, UrlencodedBodyIsHandedOverWholeAfterItsLastRead) {
    TpostFeed f(pmUrlencoded, 10);
    EXPECT_EQ(f.read("a=1&b"), bsReading);
    EXPECT_TRUE(f.seen.empty());
    // The first read brought 5 of the 10 bytes, so only "=2345" still belongs to the body.
    EXPECT_EQ(f.read("=2345GET /next"), bsEnded);
    EXPECT_EQ(f.lines(), (Tlines{"form a=1&b=2345", "post end"}));
    EXPECT_EQ(f.post.data, "a=1&b=2345"); // unchanged for evPostEnd
    EXPECT_EQ(f.buffer, "GET /next");
}

TEST(PostBody, EmptyBodiesEndAtOnce) {
    TpostFeed urlencoded(pmUrlencoded, 0);
    EXPECT_EQ(urlencoded.read("GET /"), bsEnded);
    EXPECT_EQ(urlencoded.lines(), (Tlines{"form ", "post end"}));
    EXPECT_EQ(urlencoded.buffer, "GET /");

    TpostFeed multipart(pmMultipart, 0, "--b");
    EXPECT_EQ(multipart.read(""), bsEnded);
    EXPECT_EQ(multipart.lines(), (Tlines{"post end"}));
}

// A body of no known kind raises nothing of its own and is never read as a request.
TEST(PostBody, BodyOfModeNoneIsDroppedAsItArrives) {
    TpostFeed f(pmNone, 10);
    EXPECT_EQ(f.read("GET /x"), bsReading);
    EXPECT_EQ(f.buffer, "");
    // Six bytes are already dropped, so " HTT" completes the ten and the rest stays.
    EXPECT_EQ(f.read(" HTTGET /next"), bsEnded);
    EXPECT_EQ(f.lines(), (Tlines{"post end"}));
    EXPECT_EQ(f.buffer, "GET /next");
}

TEST(PostBody, MultipartWithoutClosingEndsByLengthAndKeepsTheNextRequest) {
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\nvalue";
    TpostFeed f(pmMultipart, static_cast<std::int64_t>(body.size()), "--b");
    EXPECT_EQ(f.read(body.substr(0, 20)), bsReading);
    EXPECT_EQ(f.read(body.substr(20) + "GET /next"), bsEnded);
    // No boundary ever closed the value, so the field is given up without an event.
    EXPECT_EQ(f.lines(), (Tlines{"post end"}));
    EXPECT_EQ(f.buffer, "GET /next");
}

} // namespace
} // namespace kiv
