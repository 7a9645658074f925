/*
 * Drives a timer thread with a fake clock and checks when its handler runs, so that a period ends
 * only when the test advances the clock. A typical run sets the period, starts the thread, lets it
 * reach its wait, advances the clock and then waits in real time for the handler's count. Handlers
 * run on the timer thread, which is why the values they share with the test are atomic. Two timer
 * tests without the fake clock cover destruction and a shutdown from the handler, and the last two
 * check a stopwatch.
 */
#include "foundation/timer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "foundation/stopwatch.h"
#include "test_wait.h"

using namespace quillan::foundation;

namespace {

struct TimerFixture : ::testing::Test {
    TFakeTickClock clock;
    TTimerThread timer{"TestTimer", clock};
    std::atomic<int> calls{0};
    void SetUp() override {
        timer.OnTimer = [this] { ++calls; };
    }
    // Lets the timer thread reach its timed wait so that a clock advance counts from
    // there (a waiter reads the clock every slice; an unlimited wait never does).
    void Settle() {
        // One new read could still belong to the wait that was under way before the call, so three
        // are asked for. The result is ignored, since an idle timer makes no reads and simply uses
        // up the limit.
        const int64_t reads = clock.Reads();
        WaitUntilTrue([&] { return clock.Reads() >= reads + 3; }, 300);
    }
};

TEST_F(TimerFixture, RunNowBeforeStartFiresOnceThenEveryPeriod) {
    timer.ResetTimer(1000, true);
    timer.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return calls == 1; }));
    Settle();
    EXPECT_EQ(calls, 1);  // the kept wake-up restarts the wait, it does not fire
    // 999 of 1000 is one short of the period; the 2 added next make 1001 and bring the second
    // call.
    clock.Advance(999);
    Settle();
    EXPECT_EQ(calls, 1);
    clock.Advance(2);
    ASSERT_TRUE(WaitUntilTrue([&] { return calls == 2; }));
    Settle();
    clock.Advance(1001);
    ASSERT_TRUE(WaitUntilTrue([&] { return calls == 3; }));
}

TEST_F(TimerFixture, NoPeriodMeansNoCalls) {
    for (int period : {0, -5}) {
        timer.ResetTimer(period, false);
        timer.Start();
        Settle();
        clock.Advance(1000000);
        Settle();
        EXPECT_EQ(calls, 0) << period;
    }
}

TEST_F(TimerFixture, ResetBeforePeriodEndsKeepsHandlerFromRunning) {
    timer.ResetTimer(1000, false);
    timer.Start();
    // Six rounds advance the clock by 3000, three periods in all, but never by more than 500 after
    // a reset.
    for (int i = 0; i < 6; ++i) {
        Settle();
        clock.Advance(500);
        timer.ResetTimer(1000, false);
    }
    Settle();
    EXPECT_EQ(calls, 0);
}

TEST_F(TimerFixture, CancelDuringHandlerLeavesTimerIdle) {
    std::atomic<bool> inHandler{false}, release{false};
    timer.OnTimer = [&] {
        ++calls;
        inHandler = true;
        for (int i = 0; i < 2500 && !release; ++i) SleepMs(2);
    };
    timer.ResetTimer(100, true);
    timer.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return inHandler.load(); }));
    timer.Cancel();
    release = true;
    Settle();
    clock.Advance(100000);
    Settle();
    EXPECT_EQ(calls, 1);
}

TEST_F(TimerFixture, RunNowDuringHandlerIsNotLost) {
    std::atomic<bool> inHandler{false}, release{false};
    timer.OnTimer = [&] {
        if (++calls == 1) {
            inHandler = true;
            for (int i = 0; i < 2500 && !release; ++i) SleepMs(2);
        }
    };
    timer.ResetTimer(0, true);
    timer.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return inHandler.load(); }));
    // The first call is still held here, and with period 0 only this request can cause a second
    // one.
    timer.ResetTimer(0, true);
    release = true;
    ASSERT_TRUE(WaitUntilTrue([&] { return calls == 2; }));
}

TEST_F(TimerFixture, ExceptionInHandlerDoesNotStopTheTimer) {
    timer.OnTimer = [&] {
        ++calls;
        throw std::runtime_error("handler failed");
    };
    timer.ResetTimer(50, false);
    timer.Start();
    for (int expected = 1; expected <= 3; ++expected) {
        Settle();
        // 51 is just past the period of 50; Settle must come first, or the advance could precede
        // the start of the new wait.
        clock.Advance(51);
        ASSERT_TRUE(WaitUntilTrue([&] { return calls == expected; })) << expected;
    }
}

TEST_F(TimerFixture, ThreadEventsAndShutdownTwice) {
    std::atomic<int> started{0}, stopped{0};
    timer.OnThreadStart = [&](TTimerThread* sender) { started += sender == &timer; };
    timer.OnThreadStop = [&](TTimerThread* sender) { stopped += sender == &timer; };
    timer.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return started == 1; }));
    timer.Shutdown();
    // Checked without waiting, so the stop event must have run before Shutdown returns.
    EXPECT_EQ(stopped, 1);
    timer.Shutdown();
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(timer.Terminated());
}

TEST(TimerThread, NeverStartedTimerIsDestroyedWithoutBlocking) {
    {
        TTimerThread timer;
        timer.ResetTimer(1000, true);
    }
    SUCCEED();
}

TEST(TimerThread, ShutdownFromHandlerDoesNotDeadlock) {
    TTimerThread timer;
    std::atomic<int> calls{0};
    timer.OnTimer = [&] {
        ++calls;
        // Runs on the timer's own thread, which cannot join itself; the join is left to the later
        // call from the test.
        timer.Shutdown();
    };
    timer.ResetTimer(0, true);
    timer.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return timer.Terminated(); }));
    timer.Shutdown();  // joins the ended thread
    EXPECT_EQ(calls, 1);
}

TEST(Stopwatch, ElapsedTextHasTwoDecimals) {
    struct Case { int64_t spanNs; const char* text; };
    // Nanoseconds become milliseconds rounded to two places: 123456789 ns is 123.456789 ms, so
    // 123.46.
    for (const Case& c : {Case{1500000, "1.50"}, Case{0, "0.00"}, Case{123456789, "123.46"}}) {
        TkzStopWatch watch;
        watch.SetSpanForTest(1000, 1000 + c.spanNs);
        EXPECT_EQ(watch.Elapsed(), c.text);
    }
}

TEST(Stopwatch, RunningTimeGrowsWhileElapsedStaysFixed) {
    TkzStopWatch watch;
    SleepMs(5);
    watch.Stop();
    const float fixed = watch.ElapsedMilliseconds();
    EXPECT_GE(fixed, 4.0f);
    SleepMs(5);
    EXPECT_EQ(watch.ElapsedMilliseconds(), fixed);
    EXPECT_GT(watch.RunningTime(), fixed);
}

}  // namespace
