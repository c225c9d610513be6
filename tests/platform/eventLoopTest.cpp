/*
 * Drives the event loop from the outside: a test queues posts, timers or descriptor watches, steps
 * the loop with runOnce, waitFor or runFor, and then reads counters and strings that the callbacks
 * filled in. Nothing runs while the test itself holds control, so the order of setup lines matters
 * only up to the next step of the loop. Pipes stand in for real descriptors and become readable
 * when a byte is written. The callbacks capture locals by reference, so whatever is installed
 * outside the local loop has to be taken out again before the test ends.
 */
#include "platform/eventLoop.h"

#include "platform/clock.h"
#include "support/fakeClock.h"
#include "support/waitFor.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace kiv {
namespace {

// Owns both ends of a pipe. The value -1 marks an end that is closed or was never opened, so the
// destructor may follow an explicit closeBoth without closing a number that has since gone to
// someone else.
struct Tpipe {
    int r = -1, w = -1;
    Tpipe() {
        int fds[2];
        if (pipe(fds) == 0) r = fds[0], w = fds[1];
    }
    ~Tpipe() { closeBoth(); }
    void closeBoth() {
        if (r >= 0) ::close(r);
        if (w >= 0) ::close(w);
        r = w = -1;
    }
    // The byte stays in the pipe until somebody reads it, so the read end stays readable. A failed
    // ASSERT leaves only this function, not the test that called it.
    void poke() { ASSERT_EQ(::write(w, "x", 1), 1); }
};

// A time-out makes poll return 0 and an error -1, so both count as not readable. With timeoutMs 0
// it looks once without waiting.
bool readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

// The later timer is added first, so "b" before "c" can only come from the deadlines and not from
// the order of adding.
TEST(EventLoop, TimersFireByDeadlineAndPostsInPostingOrder) {
    TeventLoop loop;
    std::string order;
    loop.addTimer(30ms, [&] { order += "c"; });
    loop.addTimer(10ms, [&] { order += "b"; });
    loop.post([&] { order += "1"; });
    loop.post([&] {
        order += "2";
        loop.post([&] { order += "3"; }); // posted from a post: still before any later timer
    });
    ASSERT_TRUE(waitFor(
        loop, [&] { return order.size() == 5; }, 2s));
    EXPECT_EQ(order, "123bc");
}

TEST(EventLoop, RepeatingTimerKeepsTickingUntilItCancelsItself) {
    TeventLoop loop;
    int ticks = 0;
    TeventLoop::TtimerId id = 0;
    // The callback reads id by reference when it fires, which is after this assignment, so it
    // cancels the right timer.
    id = loop.addRepeatingTimer(2ms, [&] {
        if (++ticks == 5) loop.cancelTimer(id);
    });
    ASSERT_TRUE(waitFor(
        loop, [&] { return ticks == 5; }, 2s));
    // Twenty milliseconds would hold about ten more ticks, so a cancel without effect would show
    // in the count.
    runFor(loop, 20ms);
    EXPECT_EQ(ticks, 5);
    EXPECT_FALSE(loop.timerPending(id));
}

TEST(EventLoop, TimerCancelledByAnEarlierCallbackOfTheSameBatchDoesNotFire) {
    TeventLoop loop;
    bool secondFired = false;
    TeventLoop::TtimerId second = 0;
    // second is still 0 here; the callback sees the real id because the next line sets it before
    // the loop runs.
    loop.addTimer(5ms, [&] { loop.cancelTimer(second); });
    second = loop.addTimer(5ms, [&] { secondFired = true; });
    usleep(15000); // both are due when the loop looks
    loop.runOnce(0ms);
    // A timer that was merely put off to a later pass would fire here.
    runFor(loop, 10ms);
    EXPECT_FALSE(secondFired);
}

TEST(EventLoop, OwnedTimerStopsWithItsOwner) {
    TeventLoop loop;
    int fired = 0;
    {
        Ttimer t(loop);
        t.start(1ms, true, [&] { ++fired; });
        EXPECT_TRUE(t.active());
    }
    // The loop did not run inside the block above, so a first tick could only come now, after the
    // owner is gone.
    runFor(loop, 10ms);
    EXPECT_EQ(fired, 0);
}

TEST(EventLoop, RepeatingTimerSkipsTicksMissedWhileTheLoopWasBusy) {
    TeventLoop loop;
    int ticks = 0;
    loop.addRepeatingTimer(10ms, [&] { ++ticks; });
    loop.post([] { usleep(55000); }); // a long step: five ticks go by
    loop.runOnce(0ms);
    loop.runOnce(0ms);
    // The ticks due at about 10, 20, 30, 40 and 50 ms have all passed, yet they give one call and
    // not five.
    EXPECT_EQ(ticks, 1);
    ASSERT_TRUE(waitFor(
        loop, [&] { return ticks == 2; }, 2s)); // and the cadence goes on
}

TEST(EventLoop, PumpIsReentrantFromInsideCallbacks) {
    // pumpMessages takes no loop argument, so this test works on the shared main loop and not on
    // one of its own.
    TeventLoop& loop = mainLoop();
    std::string order;
    int maxDepth = 0;
    loop.post([&] {
        order += "a";
        loop.post([&] {
            order += "b";
            // The outer post runs at depth 1; this one is started by a pump inside it, hence 2.
            maxDepth = loop.dispatchDepth();
        });
        for (int i = 0; i < 3; ++i)
            pumpMessages(); // a long job letting others run
        order += "c";
    });
    int hookRuns = 0;
    setPumpHook([&] { ++hookRuns; });
    ASSERT_TRUE(waitFor(
        loop, [&] { return order.size() == 3; }, 2s));
    // The hook refers to the local hookRuns and would outlive it if left installed.
    setPumpHook({});
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(maxDepth, 2);
    EXPECT_EQ(hookRuns, 3);
}

TEST(EventLoop, UnwatchedInTheSameBatchDoesNotRun) {
    TeventLoop loop;
    Tpipe a, b;
    int aRuns = 0, bRuns = 0;
    // Whichever of the two comes first silences the other.
    loop.watch(a.r, ioRead, [&](uint32_t) {
        ++aRuns;
        loop.unwatch(b.r);
        loop.unwatch(a.r);
    });
    loop.watch(b.r, ioRead, [&](uint32_t) {
        ++bRuns;
        loop.unwatch(a.r);
        loop.unwatch(b.r);
    });
    a.poke();
    b.poke();
    // Both events must be pending before the single runOnce, or the loop might see only one and
    // the sum would be 1 without proving anything.
    ASSERT_TRUE(readable(a.r, 1000) && readable(b.r, 1000));
    loop.runOnce(100ms);
    EXPECT_EQ(aRuns + bRuns, 1);
}

TEST(EventLoop, ReusedDescriptorNumberDoesNotGetTheOldEvent) {
    TeventLoop loop;
    Tpipe a;
    auto b = std::make_unique<Tpipe>();
    std::unique_ptr<Tpipe> reused;
    int staleRuns = 0;
    const int bNumber = b->r;
    // The kernel lists ready descriptors in the order they became ready: a, then b.
    loop.watch(a.r, ioRead, [&](uint32_t) {
        loop.unwatch(a.r);
        loop.unwatch(b->r);
        b.reset(); // the next pipe takes its numbers, while b's event is still in the batch
        reused = std::make_unique<Tpipe>();
        // POSIX hands out the lowest free descriptor numbers, so closing b makes its number the
        // next one taken. Without this match the test would not reach the case it is for.
        ASSERT_EQ(reused->r, bNumber);
        loop.watch(reused->r, ioRead, [&](uint32_t) { ++staleRuns; }); // holds no data
    });
    loop.watch(b->r, ioRead, [&](uint32_t) { ADD_FAILURE() << "b came first"; });
    a.poke();
    b->poke();
    ASSERT_TRUE(readable(a.r, 1000) && readable(b->r, 1000));
    loop.runOnce(100ms);
    EXPECT_EQ(staleRuns, 0);
}

TEST(EventLoop, WatcherMayRemoveOrReplaceItselfWhileRunning) {
    TeventLoop loop;
    Tpipe p;
    std::string log;
    // The callback owns keep, so it lives exactly as long as the callback does. Reading it after
    // the inner watch call would touch freed memory if the loop destroyed a callback that is still
    // running.
    loop.watch(p.r, ioRead, [&, keep = std::string("first")](uint32_t) {
        log += keep;
        char c;
        (void)!::read(p.r, &c, 1);
        loop.watch(p.r, ioRead, [&](uint32_t) {
            log += "+second";
            loop.unwatch(p.r);
        });
        log += "/" + keep; // the captures of the replaced callback are still alive
    });
    p.poke();
    loop.runOnce(500ms);
    p.poke();
    loop.runOnce(500ms);
    EXPECT_EQ(log, "first/first+second");
    EXPECT_FALSE(loop.watching(p.r));
}

struct TendClient : TdispatchEndClient {
    std::function<void()> onEnd;
    int calls = 0;
    void dispatchEnded() override {
        // The count rises before onEnd runs, so onEnd already sees its own call: 1 the first time,
        // 2 in the nested one.
        ++calls;
        if (onEnd) onEnd();
    }
};

TEST(EventLoop, DispatchEndRunsOncePerCallbackAndSurvivesNestingAndCancelling) {
    TeventLoop loop;
    TendClient a, b;
    loop.post([&] {
        loop.requestDispatchEnd(&a);
        loop.requestDispatchEnd(&a); // once per dispatch, however often asked
        loop.requestDispatchEnd(&b);
    });
    a.onEnd = [&] {
        // The second call comes from the runOnce below; without this return it would post and pump
        // again, ever deeper.
        if (a.calls > 1) return;
        loop.cancelDispatchEnd(&b); // b goes away before its turn
        loop.post([&] { loop.requestDispatchEnd(&a); });
        loop.runOnce(0ms); // and a pumps: its next request is served inside
    };
    loop.runOnce(0ms);
    EXPECT_EQ(a.calls, 2);
    EXPECT_EQ(b.calls, 0);
    loop.post([&] { loop.requestDispatchEnd(&b); }); // nothing left stuck as pending
    loop.runOnce(0ms);
    EXPECT_EQ(b.calls, 1);
}

TEST(EventLoop, ExceptionInACallbackIsReportedAndTheLoopGoesOn) {
    TeventLoop loop;
    std::string reported;
    loop.setErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reported = x.what();
        }
    });
    bool after = false;
    loop.post([] { throw std::runtime_error("boom"); });
    loop.post([&] { after = true; });
    loop.runOnce(0ms);
    EXPECT_EQ(reported, "boom");
    EXPECT_TRUE(after);
}

TEST(EventLoop, DescriptorWakesAToolkitForPostsAndTimers) {
    TeventLoop loop;
    EXPECT_FALSE(readable(loop.fd(), 0));
    bool ran = false;
    loop.post([&] { ran = true; });
    EXPECT_TRUE(readable(loop.fd(), 0));
    loop.runOnce(0ms);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(readable(loop.fd(), 0));
    // The loop is not run after this, so the descriptor itself must become readable when the timer
    // falls due.
    loop.addTimer(5ms, [] {});
    EXPECT_TRUE(readable(loop.fd(), 1000));
}

TEST(EventLoop, QuitEndsRun) {
    TeventLoop loop;
    loop.addTimer(5ms, [&] { loop.quit(); });
    // The check is that both calls of run return; a failure would show as a test that hangs.
    loop.run();
    loop.quit(); // before run: the next run returns at once
    loop.run();
    SUCCEED();
}

TEST(Clock, InstalledFakeIsWhatTheProgramReads) {
    TfakeClock fake;
    fake.offset = 3600s;
    {
        TclockInstall installed(fake);
        const auto steady = programClock().steadyNow();
        fake.advance(1500ms);
        // Both readings come from the fake, so the difference is exactly the advance and needs no
        // tolerance.
        EXPECT_EQ(programClock().steadyNow() - steady, 1500ms);
        EXPECT_EQ(programClock().localNow() - programClock().utcNow(), 3600s);
    }
    EXPECT_NE(programClock().steadyNow(), fake.steadyNow()); // the real clock is back
}

} // namespace
} // namespace kiv
