// Request, reply and connection commands, expanded while a server on 127.0.0.1 handles a request
// from a raw client, as the page builders expand them.

#include "handling/connData.h"
#include "handling/policing.h"
#include "httpserver/httpConn.h"
#include "httpserver/httpSrv.h"
#include "httpserver/speedLimiter.h"
#include "scripting/parserLib.h"
#include "scripting/scriptLib.h"
#include "scripting/tpl.h"
#include "support/rawClient.h"
#include "support/waitFor.h"
#include "util/dates.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kiv {
namespace {

// Builds the context in a function so that the fixture's md can be initialised where it is
// declared. It keeps a pointer to tpl, which must outlive it.
TmacroData contextIn(Ttpl& tpl) {
    TmacroData md;
    md.tpl = &tpl;
    return md;
}

// Runs macros inside the server's request event. A test passes a body to request(), the event
// handler builds a connection record, points md at it and calls the body, and request() returns
// once that has happened.
class Request : public testing::Test {
protected:
    void SetUp() override {
        // Port "0" lets the system pick a free one, so parallel runs do not collide. port() reads
        // back the number chosen.
        srv.setPort("0");
        ASSERT_TRUE(srv.start("127.0.0.1"));
        pol = std::make_unique<Tpolicing>(srv);
        srv.autoFreeDisconnected = true;
        srv.onEvent = [this](TsrvEvent e, ThttpConn* c) {
            // Other events, and requests arriving while no body is set, are left to the server's
            // own handling.
            if (e != evRequestReady || !during) return;
            TconnData cd;
            cd.conn = c;
            cd.address = c->address;
            // The value holds both markup and a macro marker, so one variable serves to check both
            // kinds of escaping.
            cd.postVars.add("p", "<v>{.x.}");
            c->data = static_cast<TconnRecord*>(&cd);
            md.connData = &cd;
            md.forgetSteadyAnswers(); // a macro context serves one request, so do its kept answers
            during(*c, cd);
            // The record is a local of this handler, so both pointers to it are cleared before it
            // goes out of scope. Outside a request md therefore has no connection, which the last
            // test relies on.
            md.connData = nullptr;
            c->data = nullptr;
            // Set after the body has run, so it replaces any mode the macros chose, such as a
            // redirect. Checks on the reply's mode have to be made inside the body.
            c->reply.mode = rmHeadAndBody;
            handled = true;
        };
    }
    void TearDown() override {
        // The policing object was built on srv, so it is destroyed while the server is still
        // running.
        pol.reset();
        srv.stop();
    }

    // The text is taken by value because runMacros expands it in place. The success flag is not
    // checked here, unlike in the fixture for the file commands.
    std::string run(std::string text) {
        runMacros(text, md, true);
        return text;
    }
    uint16_t port() const { return static_cast<uint16_t>(std::stoi(srv.port())); }
    // Sends the request and runs `body` while the server handles it.
    void request(TrawClient& client, const std::string& head,
                 std::function<void(ThttpConn&, TconnData&)> body) {
        // The body and the flag are set before the bytes go out, so the handler finds both ready
        // when the loop delivers the request.
        during = std::move(body);
        handled = false;
        ASSERT_TRUE(client.send(head));
        ASSERT_TRUE(waitFor(mainLoop(), [&] { return handled; }));
        // Bodies capture locals of the test by reference, so the function is dropped once used and
        // a later request cannot call it again.
        during = nullptr;
    }

    ThttpSrv srv;
    std::unique_ptr<Tpolicing> pol;
    std::function<void(ThttpConn&, TconnData&)> during;
    bool handled = false;
    Ttpl tpl{"[]\nmain\n"};
    TmacroData md = contextIn(tpl);
};

// The macro is given a local time and the cookie carries GMT. Computing the expected text with the
// same conversion keeps the test independent of the machine's time zone.
std::string httpDateOfLocal2030() {
    return httpDate(localToGMT(encodeDateTime(2030, 1, 2, 3, 4, 5)));
}

// Markup and macros come in by two routes: raw in the X-Test header, and percent-encoded in the
// query and the cookie. The cookie c1 decodes to {.add|2|2.}<b>, so decoding must not bring a live
// macro into the page.
const char* const getRequest = "GET /a/b/?a=1&sort=s&q=%3Cx%3E HTTP/1.1\r\nHost: h\r\n"
                               "X-Test: <i>{.add|1|1.}</i>\r\nCookie: c1=%7B.add|2|2.%7D<b>\r\n\r\n";

TEST_F(Request, OutsideValuesAreEscaped) {
    TrawClient client;
    ASSERT_TRUE(client.connect(port()));
    request(client, getRequest, [&](ThttpConn&, TconnData& cd) {
        // The handler starts from a fresh record and fills in only the post variable, so the
        // decoded query value is added by hand.
        cd.urlVars.add("q", "<x>");
        for (const char* macro :
             {"{.header|x-test.}", "{.postvar|p.}", "{.cookie|c1|read.}", "{.urlvar|q.}"}) {
            const std::string out = run(macro);
            // Neither a tag nor a macro opening may survive. The third check looks for the escaped
            // form, since an empty result would pass the first two.
            EXPECT_EQ(out.find('<'), std::string::npos) << macro << " " << out;
            EXPECT_EQ(out.find("{."), std::string::npos) << macro << " " << out;
            EXPECT_NE(out.find("&lt;"), std::string::npos) << macro << " " << out;
        }
        // With var= the macro returns nothing and stores the value, which must be escaped there
        // too because a later macro may print it.
        EXPECT_EQ(run("{.urlvar|q|var=got.}"), "");
        EXPECT_EQ(cd.macroVars.vars.get("got"), "&lt;x&gt;");
        EXPECT_EQ(run("{.header|missing.}"), "");
    });
}

TEST_F(Request, GetUrlRewritesTheQuery) {
    TrawClient client;
    ASSERT_TRUE(client.connect(port()));
    request(client, "GET /a/b/?a=1&sort=s HTTP/1.1\r\nHost: h\r\n\r\n", [&](ThttpConn&, TconnData&) {
        // A name with a value replaces the pair or appends it, an empty value removes the pair,
        // and a bare name is added as a flag. For "tpl=list|sort=| " the sort pair goes, tpl is
        // appended and the blank parameter adds nothing. Giving flag twice adds it once, and a=1
        // keeps its place because it is already there.
        const struct {
            const char* macro;
            const char* expected;
        } cases[] = {
            {"{.get|url|sort=n.}", "/a/b/?a=1&sort=n"},
            {"{.get|url|sort=.}", "/a/b/?a=1"},
            {"{.get|url|sort=|a=.}", "/a/b/"},
            {"{.get|url|tpl=list|sort=| .}", "/a/b/?a=1&tpl=list"},
            {"{.get|url|flag|flag|a=1.}", "/a/b/?a=1&sort=s&flag"},
            {"{.get|url.}", "/a/b/?a=1&sort=s"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(run(c.macro), c.expected) << c.macro;
    });
    request(client, "GET /x\"y<z>?k=1 HTTP/1.1\r\nHost: h\r\n\r\n",
            [&](ThttpConn&, TconnData&) { EXPECT_EQ(run("{.get|url.}"), "/x&quot;y&lt;z&gt;?k=1"); });
    // A "%" that starts no escape is written as one, so that the page cannot read it as a symbol.
    request(client, "GET /%C3%A9?search=%version%&p=100% HTTP/1.1\r\nHost: h\r\n\r\n", [&](ThttpConn&, TconnData&) {
        // %C3%A9 is a valid escape and stays. The percent signs before "version", before "&p" and
        // after 100 are not followed by two hex digits, so each becomes %25.
        EXPECT_EQ(run("{.get|url|sort=n.}"), "/%C3%A9?search=%25version%25&p=100%25&sort=n");
    });
}

TEST_F(Request, RepliesTakeCookiesHeadersAndTypes) {
    TrawClient client;
    ASSERT_TRUE(client.connect(port()));
    request(client, getRequest, [&](ThttpConn& c, TconnData&) {
        // Name and attributes are trimmed and lower-cased, so " Sess " becomes sess and "Path = /
        // " becomes path=/. The blank in the value is percent-encoded.
        EXPECT_EQ(run("{.cookie| Sess |value=a b|Path = / |expires=2030-01-02 03:04:05|HttpOnly.}"), "");
        EXPECT_EQ(c.reply.additionalHeaders,
                  "Set-Cookie: sess=a%20b; path=/; expires=" + httpDateOfLocal2030() + "; httponly; \r\n");
        c.reply.additionalHeaders.clear();
        // The chr macro yields a carriage return and a line feed at run time. If they reached the
        // reply, the rest of the domain would start a header line of its own.
        run("{.cookie|k|value=v|domain=x{.chr|13|10.}Injected: 1.}");
        EXPECT_EQ(c.reply.additionalHeaders.find("\r\nInjected"), std::string::npos);
        c.reply.additionalHeaders.clear();
        // A value cannot end early and bring attributes of its own.
        run("{.cookie|k|value=a;path=/x, b.}");
        EXPECT_EQ(c.reply.additionalHeaders, "Set-Cookie: k=a%3Bpath=/x%2C%20b; \r\n");
        c.reply.additionalHeaders.clear();

        // A content type goes into the reply's own field instead of the extra headers. The exact
        // comparison after X-Extra below proves that no such line was added there.
        run("{.add header|content-type: text/plain .}");
        EXPECT_EQ(c.reply.contentType, "text/plain");
        run("{.mime|image/png.}");
        EXPECT_EQ(c.reply.contentType, "image/png");
        run("{.add header|X-Extra: 1.}");
        EXPECT_EQ(c.reply.additionalHeaders, "X-Extra: 1\r\n");
        // A Location header turns the reply into a redirect and its value into the target, so it
        // is read from mode and url.
        run("{.add header|Location: /elsewhere/.}");
        EXPECT_EQ(c.reply.mode, rmRedirect);
        EXPECT_EQ(c.reply.url, "/elsewhere/");
    });
}

TEST_F(Request, DisconnectByMaskReasonAndLimits) {
    TrawClient first, second, third;
    ASSERT_TRUE(first.connect(port()));
    ASSERT_TRUE(second.connect(port()));
    ASSERT_TRUE(third.connect(port()));
    // A client's connect can succeed before the server has taken the connection in. The disconnect
    // macros below need all three in the server's list.
    ASSERT_TRUE(waitFor(mainLoop(), [&] { return srv.conns.size() == 3; }));
    request(first, "GET / HTTP/1.1\r\nHost: h\r\n\r\n", [&](ThttpConn& c, TconnData& cd) {
        EXPECT_EQ(run("{.disconnection reason.}{.disconnection reason|because.}"), "");
        EXPECT_EQ(run("{.disconnection reason.}"), "because");
        EXPECT_EQ(cd.disconnectReason, "because");
        // Two macros in one text, each counting no downloads, so the zeros stand side by side.
        EXPECT_EQ(run("{.current downloads.}{.current downloads|ip=10.*.}"), "00");

        // The first command adds a limiter to the connection and the second changes that same one,
        // so the count grows by one in total. The parameter is multiplied by 1000: 2 gives 2000,
        // then 3 gives 3000.
        const std::size_t limitersBefore = c.limiters.size();
        EXPECT_EQ(run("{.set speed limit for connection|2.}"), "");
        ASSERT_EQ(c.limiters.size(), limitersBefore + 1);
        EXPECT_EQ(c.limiters.back()->maxSpeed, 2000);
        // The limiter must be in the server's list as well as the connection's.
        EXPECT_NE(std::find(srv.limiters.begin(), srv.limiters.end(), c.limiters.back()), srv.limiters.end());
        run("{.set speed limit for connection|3.}");
        EXPECT_EQ(c.limiters.size(), limitersBefore + 1);
        EXPECT_EQ(c.limiters.back()->maxSpeed, 3000);
        EXPECT_EQ(run("{.set speed limit for address|10.9.8.7|5.}"), "");
        EXPECT_EQ(pol->perIp("10.9.8.7").limiter.maxSpeed, 5000);

        // Only the second client's port matches.
        EXPECT_EQ(run("{.disconnect|127.0.0.*|" + std::to_string(second.localPort()) + ".}"), "");
    });
    // The comma operator reads what has arrived first and then asks whether the peer has closed,
    // so pending bytes are consumed on each turn of the wait.
    EXPECT_TRUE(waitFor(mainLoop(), [&] { return second.readAvailable(), second.peerClosed(); }));
    EXPECT_FALSE(third.peerClosed());
    request(first, "GET / HTTP/1.1\r\nHost: h\r\n\r\n", [&](ThttpConn&, TconnData&) {
        EXPECT_EQ(run("{.disconnect|port=1.}"), ""); // no address mask: nothing
        // A mask without a port matches every client here, including the one whose request is
        // running the macro. That is why both third and first are expected to be closed
        // afterwards.
        run("{.disconnect|ip=127.0.0.1.}");
    });
    EXPECT_TRUE(waitFor(mainLoop(), [&] { return third.readAvailable(), third.peerClosed(); }));
    first.readUntilClose();
    EXPECT_TRUE(first.peerClosed());
}

TEST_F(Request, DisconnectTheCurrentOneAndNeedAConnection) {
    TrawClient client;
    ASSERT_TRUE(client.connect(port()));
    request(client, "GET / HTTP/1.1\r\nHost: h\r\n\r\n",
            [&](ThttpConn&, TconnData&) { run("{.disconnect.}"); });
    client.readUntilClose();
    EXPECT_TRUE(client.peerClosed());
    // No request is being handled now, so md.connData is null. Commands that need a connection
    // must answer with an error text instead of using the pointer.
    for (const char* macro : {"{.header|x.}", "{.postvar|x.}", "{.cookie|a|b.}", "{.add header|X: y.}",
                              "{.mime|a/b.}", "{.disconnect.}", "{.disconnection reason.}"})
        EXPECT_NE(run(macro).find("cannot be used here"), std::string::npos) << macro;
}

} // namespace
} // namespace kiv
