// The Apache-style log file line, alone and as the log writes it per request.

#include "options/logApache.h"

#include "logTestFixture.h"

namespace kiv {
namespace {

// Fills in each value the format tests ask for, leaving only the status to the caller, because
// directives such as "%404{Referer}i" depend on it.
TapacheRequest sampleRequest(int status) {
    TapacheRequest r;
    r.address = "1.2.3.4";
    r.bodyBytes = 1234;
    r.method = "GET";
    r.serverPort = "8080";
    r.firstLine = "GET /a.txt HTTP/1.1";
    r.statusCode = status;
    r.time = "[22/Dec/2026:15:04:05 +0100]";
    r.user = "bob";
    r.nodeName = "a.txt";
    // Two uploads in one value: "%z" prints them with their own "|" between them.
    r.uploaded = "x.bin|y.bin";
    r.header = [](std::string_view name) {
        return name == "Referer" ? std::string("http://r/") : std::string();
    };
    r.environment = [](std::string_view name) { return "<" + std::string(name) + ">"; };
    return r;
}

// A status list before the directive limits it: "%404{Referer}i" gives the header for 404 and "-"
// for 200, and "!" inverts the list. With status 302, "%301,302s" matches and "%!404,500s" is not
// excluded, hence "302 302". Unknown letters print UNSUPPORTED, while a "%" that starts no
// complete directive is copied as it stands.
TEST(ApacheLine, Fields) {
    struct {
        const char* format;
        int status;
        const char* expected;
    } cases[] = {
        {"%h %l %u %t \\\"%r\\\" %>s %b", 200,
         "1.2.3.4 - bob [22/Dec/2026:15:04:05 +0100] \"GET /a.txt HTTP/1.1\" 200 1234"},
        {"%a|%B|%c|%f|%H|%m|%p|%z", 200, "1.2.3.4|1234|+|a.txt|HTTP|GET|8080|x.bin|y.bin"},
        {"%{Referer}i %{HOME}e", 200, "http://r/ <HOME>"},
        {"%404{Referer}i", 404, "http://r/"},
        {"%404{Referer}i", 200, "-"},
        {"%!200b", 200, "-"},
        {"%!200b", 206, "1234"},
        {"%301,302s %!404,500s", 302, "302 302"},
        {"%q %S", 200, "UNSUPPORTED UNSUPPORTED"},
        {"\\t\\N\\\\%", 200, "\t\n\\%"},
        {"100% %{x %", 200, "100% %{x %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apacheLine(c.format, sampleRequest(c.status)), c.expected) << c.format;
}

// Zero bytes print as "-" with "%b" but as "0" with "%B". A getter that throws costs only its own
// field, which becomes ERROR; the rest of the line is still written.
TEST(ApacheLine, EmptyValuesAndFailingFields) {
    TapacheRequest r = sampleRequest(200);
    r.user = "";
    r.bodyBytes = 0;
    r.header = [](std::string_view) -> std::string { throw std::runtime_error("no"); };
    EXPECT_EQ(apacheLine("%u %b %B %{Referer}i", r), "- - 0 ERROR");
}

TEST(ApacheLine, EscapesInTheFormatIgnoreCase) {
    EXPECT_EQ(unescapeApacheFormat("a\\tb\\Tc\\r\\N\\\"q\\\"\\\\"), "a\tb\tc\r\n\"q\"\\");
    // An unknown escape and a lone backslash at the end both stay unchanged.
    EXPECT_EQ(unescapeApacheFormat("\\x \\"), "\\x \\");
}

TEST_F(LogTest, ApacheLinePerServedRequest) {
    s.logFileName = dir + "/access-%y%.log";
    s.logApacheFormat = "%h %u %t \\\"%r\\\" %>s %b %c";
    request.user = "bob";
    facts.replyBodyBytes = 1234;
    event(evRequestBegun);
    event(evRequestReady);
    event(evReplySent);
    event(evDisconnected); // the line was written already

    // A reply cut short is written at disconnection, marked "X".
    event(evRequestBegun);
    // No evReplySent follows, so the disconnection has to write this line.
    event(evRequestReady);
    event(evDisconnected);
    EXPECT_EQ(file("access-2026.log"),
              "1.2.3.4 bob [22/Dec/2026:15:04:05 +0100] \"GET /a%20b.txt HTTP/1.1\" 200 1234 +\r\n"
              "1.2.3.4 bob [22/Dec/2026:15:04:05 +0100] \"GET /a%20b.txt HTTP/1.1\" 200 1234 X\r\n");
    // With an Apache format the plain copy of the entries stays off the file.
    EXPECT_NE(screen().find("Requested GET"), std::string::npos);
}

TEST_F(LogTest, ApacheCloseFlag) {
    s.logFileName = dir + "/access.log";
    s.logApacheFormat = "%c";
    rec.disconnectAfterReply = true;
    event(evRequestReady);
    event(evReplySent);
    rec.disconnectAfterReply = false;
    facts.persistent = false;
    event(evRequestReady);
    event(evReplySent);
    // The server closes after an error page or a redirect, though the connection could stay.
    facts.persistent = true;
    // Without this the not-found reply would leave no line in the file, and the count of six below
    // would fail.
    s.logOnlyServed = false;
    for (TreplyMode mode : {rmNotFound, rmUnauthorized, rmRedirect, rmHeadAndBody}) {
        reply.mode = mode;
        event(evRequestReady);
        event(evReplySent);
    }
    EXPECT_EQ(file("access.log"), "-\r\n-\r\n-\r\n-\r\n-\r\n+\r\n");
}

} // namespace
} // namespace kiv
