/*
 * Checks the pages made from template sections, from the helpers that fill in symbols to complete
 * replies. The plain tests cover reply modes, upload results, the time left and the speed samples.
 * The `Pages` and `ProgressPage` fixtures load a template in their constructors and request
 * "/page/" plus a section name, so that status, headers and body are seen as a client gets them.
 * The progress tests also keep a slow download open on a second connection while the page is
 * fetched.
 */
#include "handling/pages.h"

#include "httpserver/textFunctions.h"
#include "options/logConnRecord.h"
#include "scripting/tpl.h"
#include "servingFixture.h"
#include "support/waitFor.h"
#include "vfs/tree.h"

#include <gtest/gtest.h>
#include <regex>

namespace kiv {
namespace {

// Sections that are not refusals get the ordinary mode, "error-page" included when it is asked for
// as a page of its own.
TEST(PageReplyMode, RefusalSectionsSetTheirModes) {
    struct {
        const char* section;
        TreplyMode mode;
    } cases[] = {
        {"ban", rmDeny},
        {"deny", rmDeny},
        {"not found", rmNotFound},
        {"Unauthorized", rmUnauthorized},
        {"overload", rmOverload},
        {"max contemp downloads", rmOverload},
        {"upload", rmHeadAndBody},
        {"style.css", rmHeadAndBody},
        {"error-page", rmHeadAndBody},
    };
    for (auto& c : cases)
        EXPECT_EQ(pageReplyMode(c.section), c.mode) << c.section;
}

TEST(UploadSymbols, TheFormHasTenNumberedInputs) {
    // The symbol is in capitals here and in small letters in the other templates; both are
    // replaced.
    Ttpl tpl("[upload-file]\n<i%IDX%>");
    EXPECT_EQ(uploadFilesSymbol(tpl), "<i1><i2><i3><i4><i5><i6><i7><i8><i9><i10>");
}

TEST(UploadSymbols, ResultsEscapeNamesFromOutside) {
    Ttpl tpl("[upload-success]\nok %idx% %item-name% %item-url% %item-size% %speed% %item-resource% "
             "%item-name-raw%|\n"
             "[upload-failed]\nfail %idx% %item-name% %reason%|");
    Tfile folder;
    folder.resource = "/srv/up";
    // The fields are name, failure reason, speed and size: 2048 is shown as "2.00 KB" and 12 as
    // the speed. An empty reason selects "upload-success", any other "upload-failed".
    std::vector<TuploadResult> results = {
        {"a b.txt", "", 12, 2048},
        {"%version% {.x.}.txt", "", 0, 1},
        {"<b>{.x.}%idx%", "file name not allowed", 0, -1},
    };
    const std::string text = uploadedFilesSymbol(tpl, results, &folder);
    EXPECT_TRUE(text.starts_with("ok 1 a b.txt a%20b.txt 2.00 KB 12 /srv/up/a b.txt a b.txt|")) << text;
    // The raw name reaches a macro as it is: no symbol in it is read, no marker run.
    EXPECT_NE(text.find(" {.chr|37.}{:version% {.x.}.txt:}|"), std::string::npos) << text;
    // Escaped for the page, quoted against macros, and the "%idx%" in the name can no longer be
    // read as a symbol.
    EXPECT_NE(text.find("fail 3 {:&lt;b&gt;{.x.}&#37;idx%:} file name not allowed|"), std::string::npos)
        << text;
}

TEST(TimeLeft, HoursMinutesSeconds) {
    EXPECT_EQ(timeLeftText(0), "0:00:00");
    // Fractions of a second are cut off, not rounded.
    EXPECT_EQ(timeLeftText(59.9), "0:00:59");
    // 3725 is 3600 + 2 * 60 + 5, and only minutes and seconds are padded to two digits.
    EXPECT_EQ(timeLeftText(3725), "1:02:05");
    // A negative time is shown as zero.
    EXPECT_EQ(timeLeftText(-5), "0:00:00");
}

TEST(SpeedSamples, AverageOfTheLastFiveAndAnEstimateAfterMoreThanFive) {
    TspeedSamples s;
    EXPECT_EQ(s.average(), 0);
    for (double v : {100.0, 1000.0, 1000.0, 1000.0, 1000.0}) {
        s.add(v);
        EXPECT_FALSE(s.estimates());
    }
    // (100 + 4 * 1000) / 5 = 820.
    EXPECT_DOUBLE_EQ(s.average(), 820);
    s.add(3000);
    EXPECT_TRUE(s.estimates());
    // With 100 gone the sum is 4 * 1000 + 3000 = 7000, a fifth of which is 1400.
    EXPECT_DOUBLE_EQ(s.average(), 1400); // the first sample fell off
}

class Pages : public ServingServer {
protected:
    // "error-page" frames the refusals through %content%. "special:begin" sets the variable that
    // "plain" reads, and its own text "visible?" must not reach any page.
    Pages() {
        tpl.setText("[error-page]\n<err>%content%</err>\n"
                    "[not found]\nmissing\n"
                    "[deny]\nno: %reason%\n"
                    "[style.css|no log]\nbody {}\n"
                    "[plain]\nhello {.^greeting.}\n"
                    "[special:begin]\n{.set|greeting|from begin.}visible?\n"
                    "[timed]\nbuilt in %build-time% s\n");
    }
};

TEST_F(Pages, RefusalPagesAreFramedAndCarryTheirStatus) {
    // The whole reply is compared, so one more header line in a refusal would fail here.
    EXPECT_EQ(fetch("/page/not%20found"), "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n"
                                          "Accept-Ranges: bytes\r\n\r\n<err>missing</err>");
    // A frame without %content% replaces the refusal's text altogether, and without a frame
    // section the text goes out bare.
    tpl.setText("[error-page]\nsorry\n[not found]\nmissing");
    EXPECT_EQ(bodyOf(fetch("/page/not%20found")), "sorry");
    tpl.setText("[not found]\nmissing");
    EXPECT_EQ(bodyOf(fetch("/nothing/here")), "missing");
}

TEST_F(Pages, ReasonNamesTheBanBeforeTheDisconnection) {
    std::string banReason;
    // The lambda holds `banReason` by reference, so the assignment further down changes what the
    // next request sees. While it is empty, the disconnection reason is shown.
    beforeServe = [&](TconnData& data) {
        data.disconnectReason = "limits exceeded";
        data.banReason = banReason;
    };
    const std::string reply = fetch("/page/deny");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 403 Forbidden\r\n")) << reply;
    EXPECT_EQ(bodyOf(reply), "<err>no: limits exceeded</err>");
    banReason = "spamming";
    EXPECT_EQ(bodyOf(fetch("/page/deny")), "<err>no: spamming</err>");
}

TEST_F(Pages, OrdinaryPages) {
    const std::string page = fetch("/page/plain");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "));
    EXPECT_EQ(bodyOf(page), "hello from begin") << "the begin section ran, its output was dropped";

    // The content type follows the extension in the section's name, and the "no log" flag after
    // the bar is not part of that name.
    const std::string css = fetch("/page/style.css");
    EXPECT_EQ(headerValue(css, "Content-Type"), "text/css");
    EXPECT_EQ(bodyOf(css), "body {}");
    // There is one entry for each of the two fetches so far, in order: the plain page is logged,
    // the style sheet is not.
    ASSERT_EQ(dontLogs.size(), 2u);
    EXPECT_FALSE(dontLogs[0]);
    EXPECT_TRUE(dontLogs[1]);

    EXPECT_TRUE(std::regex_match(bodyOf(fetch("/page/timed")), std::regex(R"(built in \d+\.\d{3} s)")));
}

TEST_F(Pages, HeadGetsTheHeaderOfTheGet) {
    const std::string get = fetch("/page/plain");
    const std::string head = fetch("/page/plain", "", "HEAD");
    // The 4 keeps the empty line that ends the header. The HEAD reply must therefore announce the
    // same Content-Length as the GET, with no body after it.
    EXPECT_EQ(head, get.substr(0, get.find("\r\n\r\n") + 4));
}

TEST_F(Pages, MissingSectionLeavesTheReplyToTheCaller) {
    // The fixture's handler sets nothing else, so the library answers with nothing at all.
    TrawClient& c = client();
    ASSERT_TRUE(request(c, "/page/absent"));
    // Silence can only be observed by letting the loop run for a while, as there is no event to
    // wait for.
    runFor(mainLoop(), std::chrono::milliseconds(100));
    EXPECT_EQ(c.readAvailable(), "");
}

class ProgressPage : public ServingServer {
protected:
    ProgressPage() {
        tpl.setText("[progress]\n<ul>%progress-files%</ul>\n"
                    "[progress-nofiles]\nnothing\n"
                    "[progress-download-file]\n%filename%:%perc%:%done-bytes%/%total-bytes%:%time-left%:"
                    "%item-ip%:%item-user%\n");
    }
};

TEST_F(ProgressPage, ShowsTheDownloadsOfTheSameAddress) {
    // With no download running, "progress-nofiles" takes the place of the file list.
    EXPECT_EQ(bodyOf(fetch("/page/progress")), "<ul>nothing</ul>");

    // The slow limiter lets 1000 bytes through per second: after the first refill the
    // download of 4000 bytes stands at a quarter until the next.
    TrawClient& download = client();
    // The user name is markup with an empty password, so the page must show it escaped.
    ASSERT_TRUE(request(download, "/slow/tree.bin", "Authorization: Basic " + base64Encode("<b>:") + "\r\n"));
    // The page is fetched only once exactly 1000 bytes are out; otherwise the 25 percent expected
    // below would not hold. The time left is still "-", as too few speeds have been sampled.
    ASSERT_TRUE(waitFor(mainLoop(), [&] {
        TconnData* d = recordOf(download);
        return d && d->conn->bytesSentThisReply == 1000;
    }));
    EXPECT_EQ(bodyOf(fetch("/page/progress")), "<ul>tree.bin:25:1000/4000:-:127.0.0.1:&lt;b&gt;</ul>");
}

TEST_F(ProgressPage, TimeLeftOnceTheSpeedWasSampledMoreThanFiveTimes) {
    TrawClient& download = client();
    ASSERT_TRUE(request(download, "/slow/tree.bin"));
    ASSERT_TRUE(waitFor(mainLoop(), [&] {
        TconnData* d = recordOf(download);
        return d && d->conn->bytesSentThisReply > 0;
    }));
    TconnData* d = recordOf(download);
    ASSERT_TRUE(d);
    // The speed is set by hand and sampled six times, one more than the five that give no estimate
    // yet, so the average is 1000 whatever the real speed was.
    d->conn->speedOut = 1000;
    for (int i = 0; i < 6; ++i)
        sampleTransferSpeeds(srv);
    ASSERT_TRUE(transferSamples(*d->conn));
    // With 1000 bytes sent, 3000 are left, which makes "0:00:03". Something has been sent by now,
    // so the result is below 4 and one digit is enough.
    const int64_t left = 4000 - d->conn->bytesSentThisReply;
    const std::string expected = "0:00:0" + std::to_string(left / 1000);
    EXPECT_NE(bodyOf(fetch("/page/progress")).find(":" + expected + ":"), std::string::npos);
}

} // namespace
} // namespace kiv
