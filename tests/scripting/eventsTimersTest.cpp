/*
 * Checks how section names are read as timers and when those timers run. Names are parsed first on
 * their own; then a timer object is stepped one second at a time with a fake clock, recording the
 * sections it runs. "Every" timers follow the uptime passed in, while "at" timers follow the
 * clock's local time. The last test goes through the events file and the program's clock instead.
 */
#include "eventsFixture.h"
#include "scripting/eventTimers.h"
#include "scripting/variables.h"
#include "support/fakeClock.h"

#include <gtest/gtest.h>
#include <vector>

namespace kiv {
namespace {

using namespace std::chrono;

TEST(EventTimerNames, EveryAndAtForms) {
    // Periods are in seconds: 1:2:3 is 3600 + 120 + 3 = 3723, and 1.5 m is 90. An amount that is
    // malformed, too large or below one second still makes a timer, but with period 0. Hour and
    // minute are -1 for an "every" timer, and an hour too large to hold becomes -1 as well.
    struct Tcase {
        const char* name;
        TtimerSpec::Tkind kind;
        long long period;
        int hour, minute;
    } cases[] = {
        {"every 30", TtimerSpec::tkEvery, 30, -1, -1},
        {"every 10 seconds", TtimerSpec::tkEvery, 10, -1, -1},
        {"EVERY 5 Minutes", TtimerSpec::tkEvery, 300, -1, -1},
        {"every 1:30", TtimerSpec::tkEvery, 90, -1, -1},
        {"every 1:2:3", TtimerSpec::tkEvery, 3723, -1, -1},
        {"every 2 h", TtimerSpec::tkEvery, 7200, -1, -1},
        {"every 1.5 m", TtimerSpec::tkEvery, 90, -1, -1},
        {"backup every 7 days", TtimerSpec::tkEvery, 7, -1, -1}, // only h and m are units
        {"every 0.2", TtimerSpec::tkEvery, 0, -1, -1},
        {"every 1.2.3", TtimerSpec::tkEvery, 0, -1, -1},
        {"every 99999999999999999999 h", TtimerSpec::tkEvery, 0, -1, -1},
        {"at 14:05", TtimerSpec::tkAt, 0, 14, 5},
        {"[at 8:00] daily", TtimerSpec::tkAt, 0, 8, 0},
        {"at 99999999999:00", TtimerSpec::tkAt, 0, -1, 0},
    };
    for (const Tcase& c : cases) {
        std::optional<TtimerSpec> spec = parseTimerName(c.name);
        ASSERT_TRUE(spec) << c.name;
        EXPECT_EQ(spec->kind, c.kind) << c.name;
        EXPECT_EQ(spec->period, c.period) << c.name;
        EXPECT_EQ(spec->hour, c.hour) << c.name;
        EXPECT_EQ(spec->minute, c.minute) << c.name;
    }
    // An "every" needs a number after it, and an "at" needs hour and minute joined by a colon.
    for (const char* name : {"request", "every x", "at 8", "chat 8 00", "connected"})
        EXPECT_FALSE(parseTimerName(name)) << name;
}

class EventTimers : public testing::Test {
protected:
    TfakeClock clock;
    TeventTimers timers;
    std::vector<std::pair<long long, std::string>> runs; // uptime, section

    // The fake clock's local time set to the day's hh:mm:ss.
    void setLocalTime(int h, int m, int s) {
        // This writes UTC, which equals local time only while the clock's offset is zero. With an
        // offset of two hours, 6:00 given here is 8:00 local time.
        auto day = floor<days>(clock.utc);
        clock.utc = day + hours(h) + minutes(m) + seconds(s);
    }
    void tick(const std::vector<std::string>& sections, long long uptime) {
        timers.run(sections, uptime, clock,
                   [&](const std::string& section) { runs.emplace_back(uptime, section); });
        clock.advance(seconds(1));
    }
};

TEST_F(EventTimers, EveryRunsAtMultiplesOfTheUptimeAndAPeriodOfNoSecondNever) {
    const std::vector<std::string> sections = {"", "request", "every 10 seconds", "every 0.2",
                                               "every 1:00 m"};
    for (long long uptime = 1; uptime <= 35; ++uptime)
        tick(sections, uptime);
    using Truns = std::vector<std::pair<long long, std::string>>;
    EXPECT_EQ(runs, (Truns{{10, "every 10 seconds"}, {20, "every 10 seconds"}, {30, "every 10 seconds"}}));
}

TEST_F(EventTimers, AtRunsOnceInItsMinuteAndAgainTheNextDay) {
    const std::vector<std::string> sections = {"at 8:00", "at 8:01"};
    setLocalTime(7, 59, 30);
    // Tick 30 is 08:00:00 and tick 90 is 08:01:00. Each of those minutes is seen by 60 ticks but
    // must give a single run.
    for (int i = 0; i < 150; ++i) // 07:59:30 to 08:01:59
        tick(sections, i);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].second, "at 8:00");
    EXPECT_EQ(runs[0].first, 30);
    EXPECT_EQ(runs[1].second, "at 8:01");

    // Local time is what counts: the same instant two hours east is 10:00.
    runs.clear();
    // The day has to move before the time is set, because setLocalTime keeps the clock's current
    // day.
    clock.advance(days(1));
    clock.offset = hours(2);
    setLocalTime(6, 0, 0);
    for (int i = 0; i < 60; ++i)
        tick(sections, i);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].second, "at 8:00");

    // A new run of the program may run it again in the same minute.
    runs.clear();
    setLocalTime(6, 0, 10);
    // The 8:00 timer has already run in this minute of this day; without the reset the tick would
    // run nothing.
    timers.reset();
    tick(sections, 0);
    EXPECT_EQ(runs.size(), 1u);
}

class EventTimerScripts : public TeventsTest {};

TEST_F(EventTimerScripts, TimerSectionsOfTheEventsFileRunWithTheProgramClock) {
    TfakeClock clock;
    TclockInstall installed(clock);
    auto day = floor<days>(clock.utc);
    clock.utc = day + hours(14) + minutes(5);
    events("[every 2]\n{.inc|#ticks.}\n[at 14:05]\n{.set|#at|%event%.}\n");
    for (long long uptime = 1; uptime <= 5; ++uptime) {
        // Uptimes 1 to 5 contain two multiples of 2, namely 2 and 4, so the counter ends at 2.
        runTimers(uptime);
        clock.advance(seconds(1));
    }
    EXPECT_EQ(globalVars().get("ticks"), "2");
    EXPECT_EQ(globalVars().get("at"), "at 14:05");
    globalVars().set("ticks", "");
    globalVars().set("at", "");
}

} // namespace
} // namespace kiv
