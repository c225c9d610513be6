// The log pane's text: search, filtered copy, the address under the mouse, terminal output and
// the traffic dump record.

#include "options/logScreen.h"

#include "logTestFixture.h"
#include "options/log.h"
#include "options/logSearch.h"
#include "util/tlv.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace kiv {
namespace {

TlogScreen sample() {
    TlogScreen s;
    s.appendEntry("10:00:00", "bob@10.0.0.7:4000", "Requested GET /Docs/a.txt", clBlack, {});
    s.appendEntry("10:00:01", "", "Server start", clBlack, {"second line", "third"});
    s.appendEntry("10:00:02", "10.0.0.8:4001", "Served 1.00 KB", clBlack, {});
    return s;
}

// The start position matters as much as the pattern: searching backwards from {4, 0} skips the
// match at the caret itself and gives {1, 0}. A pattern of nothing but "*" is empty once trimmed,
// and finds nothing.
TEST(LogScreen, FindPlainAndWildcardForwardAndBackward) {
    const TlogScreen s = sample();
    struct {
        const char* pattern;
        TlogPos from;
        bool forward;
        bool found;
        TlogPos at;
        size_t length;
    } cases[] = {
        {"docs", {0, 0}, true, true, {0, 42}, 4},  // letter case ignored
        {"10:00", {0, 1}, true, true, {1, 0}, 5},  // the next after the caret
        {"10:00", {0, 0}, false, true, {4, 0}, 5}, // backwards wraps to the end
        {"10:00", {4, 0}, false, true, {1, 0}, 5},
        {" *serv?d* ", {0, 0}, true, true, {4, 23}, 6}, // ends trimmed of blanks and "*"
        {"line*third", {0, 0}, true, false, {}, 0},     // never across a line break
        {"s*c", {2, 0}, true, true, {2, 2}, 3},         // the shortest run
        {"nothing here", {0, 0}, true, false, {}, 0},
        {"***", {0, 0}, true, false, {}, 0},
    };
    for (const auto& c : cases) {
        auto m = s.find(c.pattern, c.from, c.forward);
        ASSERT_EQ(m.has_value(), c.found) << c.pattern;
        // A row that expects no match has no position to compare.
        if (!m) continue;
        EXPECT_EQ(m->at, c.at) << c.pattern;
        EXPECT_EQ(m->length, c.length) << c.pattern;
    }
}

TEST(LogScreen, MatchingLinesAndText) {
    const TlogScreen s = sample();
    EXPECT_EQ(s.matchingLines("10.0.0.8"), "10:00:02 10.0.0.8:4001 Served 1.00 KB\r\n");
    // A continuation line is matched on its own, without the entry it belongs to.
    EXPECT_EQ(s.matchingLines("LINE"), "> second line\r\n");
    EXPECT_EQ(s.lineCount(), 5u);
    // 52 characters of text plus the line break make 54.
    EXPECT_EQ(s.text().substr(0, 54), "10:00:00 bob@10.0.0.7:4000 Requested GET /Docs/a.txt\r\n");
}

TEST(LogScreen, AddressUnderThePoint) {
    const TlogScreen s = sample();
    // Column 12 is the "@" itself: anywhere in the connection part gives the bare address, without
    // user or port.
    EXPECT_EQ(s.addressAt({0, 12}), "10.0.0.7"); // inside "bob@10.0.0.7:4000"
    EXPECT_EQ(s.addressAt({4, 12}), "10.0.0.8");
    EXPECT_EQ(s.addressAt({2, 3}), "");  // a continuation line
    EXPECT_EQ(s.addressAt({0, 2}), "");  // the time stamp
    EXPECT_EQ(s.addressAt({0, 30}), ""); // the message
    EXPECT_EQ(s.addressAt({9, 0}), "");
}

// Trimming goes below the limit, to 90% of it: 21 lines against 20 leave 18, so three are dropped
// and "3" becomes the first.
TEST(LogScreen, NotificationsAndTrim) {
    TlogScreen s;
    size_t appended = 0, trimmed = 0;
    s.onAppended = [&](size_t, size_t n) { appended += n; };
    s.onTrimmed = [&](size_t n) { trimmed += n; };
    for (int i = 0; i < 21; ++i)
        s.appendEntry("", "", std::to_string(i), clBlack, {});
    s.trim(20);
    EXPECT_EQ(appended, 21u);
    EXPECT_EQ(trimmed, 3u); // 18 of the 20 remain
    EXPECT_EQ(s.line(0).text, "3");
    // Zero means no limit, not an empty log.
    s.trim(0);
    EXPECT_EQ(s.lineCount(), 18u);
}

TEST(LogScreen, AnsiLine) {
    TlogScreen s;
    s.appendEntry("10:00:00", "1.2.3.4:5", "hi", 0x00FFFF, {});
    EXPECT_EQ(ansiLine(s.line(0), false), "10:00:00 1.2.3.4:5 hi");
    // The colour keeps red in its low byte, so 0x00FFFF becomes 255;255;0. Each blank belongs to
    // the run before it.
    EXPECT_EQ(ansiLine(s.line(0), true), "\x1b[31m10:00:00 \x1b[32m1.2.3.4:5 \x1b[38;2;255;255;0mhi\x1b[0m");
}

// The test never advances the clock, so the last search took no time and the second typed word is
// searched for at once too.
TEST(LogSearch, TypingWaitsTwiceTheLastSearch) {
    TfakeClock clock = logClock();
    TlogSearch search(clock);
    const TlogScreen s = sample();
    search.typed("served");
    auto m = search.tick(s, {0, 0}); // the first search waits for nothing
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at, (TlogPos{4, 23}));
    EXPECT_FALSE(search.tick(s, {0, 0})); // done until the next key

    auto n = search.next(s, m->at, true); // the only match: found again after wrapping
    ASSERT_TRUE(n);
    EXPECT_EQ(n->at, (TlogPos{4, 23}));
    search.typed("start");
    EXPECT_TRUE(search.tick(s, {0, 0}));
    auto back = search.next(s, {1, 9}, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at, (TlogPos{1, 16})); // wrapped around the beginning
}

TEST(LogScreen, EchoToAFileHasNoColours) {
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    TlogScreen s;
    echoToStream(s, f);
    s.appendEntry("10:00:00", "", "one", clRed, {"two"});
    // The stream was just written to; C requires repositioning before it may be read.
    std::rewind(f);
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), "10:00:00 one\n> two\n");
}

// The outer code tells the direction flag, 1 for true and 2 for false, and its data is itself a
// run of four records. tlvPop removes what it returns from the string, so an empty string at the
// end proves that nothing else was stored.
TEST(TrafficDump, RecordHoldsTimeAddressPortAndData) {
    std::string r = dumpRecord(true, 46000.5, "1.2.3.4", "5555", "GET / HTTP/1.1\r\n");
    TtlvRecord outer = tlvPop(r);
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(outer.code, 1);
    std::string inner = outer.data;
    // Each declarator is complete before the next starts, so the four pops happen in the order
    // written.
    TtlvRecord t = tlvPop(inner), a = tlvPop(inner), p = tlvPop(inner), d = tlvPop(inner);
    EXPECT_EQ(t.code, 10);
    EXPECT_EQ(bytesToDouble(t.data), 46000.5);
    EXPECT_EQ(a.code, 11);
    EXPECT_EQ(a.data, "1.2.3.4");
    EXPECT_EQ(p.code, 12);
    EXPECT_EQ(p.data, "5555");
    EXPECT_EQ(d.code, 13);
    EXPECT_EQ(d.data, "GET / HTTP/1.1\r\n");
    EXPECT_TRUE(inner.empty());
    // The result is assigned to r first because tlvPop shortens the string it is given.
    EXPECT_EQ(tlvPop(r = dumpRecord(false, 1, "a", "b", "")).code, 2);
}

} // namespace
} // namespace kiv
