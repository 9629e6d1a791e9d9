/*
 * Tests the Thread wrapper's lifecycle: Start, Wait, Detach, Stop and Cancel, each in the order
 * the wrapper allows. Also covers Sleep running its full time while signals arrive,
 * Mutex::Acquired as a try-lock, and Event in manual and automatic modes. One Event test checks
 * that a waiter cancelled inside Wait leaves the event usable. Tests that cannot join rely on
 * sleeps so that thread objects outlive their threads.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Event.h"
#include "mutex.h"
#include "threads.h"

namespace {

// Run counts its invocations and returns its parameter after 50 ms. Wait's result can then be
// matched against what Start passed, and a second Start during those 50 ms can be shown not to run
// again.
class Returner : public Thread {
public:
    std::atomic<int> runs{0};
    int token = 0;

protected:
    void* Run(void* parameter) override {
        ++runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return parameter;
    }
};

TEST(Thread, WaitReturnsWhatRunReturned) {
    Returner t;
    EXPECT_TRUE(t.Start(&t.token));
    EXPECT_TRUE(t.Start(nullptr));  // already running: nothing new is created
    EXPECT_EQ(t.Wait(), &t.token);
    EXPECT_EQ(t.runs, 1);
    EXPECT_EQ(t.Wait(), nullptr);  // already joined
    // After the join the id reads 0. The main test thread, which was not started through Thread,
    // reads 0 too.
    EXPECT_EQ(t.GetThreadId(), 0u);
    EXPECT_EQ(Thread::GetCurrentThreadID(), 0u);
}

TEST(Thread, WaitOnAThreadNeverStartedReturnsAtOnce) {
    Returner t;
    EXPECT_EQ(t.Wait(), nullptr);
    EXPECT_EQ(t.runs, 0);
}

// Detach before Start makes Wait return null at once without joining. The test therefore polls
// runs and then sleeps so that Run ends before t is destroyed.
TEST(Thread, DetachBeforeStartCreatesADetachedThread) {
    Returner t;
    t.Detach();
    EXPECT_TRUE(t.Start(nullptr));
    EXPECT_EQ(t.Wait(), nullptr);
    while (t.runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it finish before the object goes
}

// The loop never exits, so finished staying false shows that the thread ended by cancellation
// inside Sleep.
class Sleeper : public Thread {
public:
    std::atomic<bool> finished{false};

protected:
    void* Run(void*) override {
        for (;;) Thread::Sleep(uint32_t(10));
        finished = true;
        return nullptr;
    }
};

TEST(Thread, StopCancelsAtTheNextSleep) {
    // Stop does not wait, so the object must outlive the cancelled thread.
    static Sleeper& t = *new Sleeper;
    t.Start(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    t.Stop();
    // Because Stop detaches, Wait returns null instead of the PTHREAD_CANCELED that a joined
    // cancelled thread would give.
    EXPECT_EQ(t.Wait(), nullptr);  // stopped threads are detached
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(t.finished);
}

TEST(Thread, CancelledThreadCanBeJoined) {
    Sleeper t;
    t.Start(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    t.Cancel();
    EXPECT_EQ(t.Wait(), PTHREAD_CANCELED);
    EXPECT_FALSE(t.finished);
}

// The handler is installed with sa_flags zero, so no SA_RESTART. Blocking calls in the target
// thread are interrupted by each signal, and Sleep has to resume on its own.
void noteSignal(int) {}

// Runs sleeper on a std::thread and sends it SIGUSR1 five times, 15 ms apart. Timing starts before
// the thread is created, so a Sleep that resumes after each signal must give at least its
// requested time.
double secondsSlept(void (*sleeper)()) {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigaction(SIGUSR1, &action, nullptr);
    const auto start = std::chrono::steady_clock::now();
    std::thread t(sleeper);
    const pthread_t handle = t.native_handle();
    for (int k = 0; k < 5; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        pthread_kill(handle, SIGUSR1);
    }
    t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Signals arriving during the sleep do not shorten it.
TEST(Thread, SleepLastsTheWholeTimeDespiteSignals) {
    // The integer overload counts milliseconds (1250 gives 1.25 s); the double overload counts
    // seconds.
    EXPECT_GE(secondsSlept([] { Thread::Sleep(uint32_t(100)); }), 0.1);
    EXPECT_GE(secondsSlept([] { Thread::Sleep(uint32_t(1250)); }), 1.25);
    EXPECT_GE(secondsSlept([] { Thread::Sleep(0.25); }), 0.25);
    EXPECT_GE(secondsSlept([] { Thread::Sleep(1.5); }), 1.5);
}

TEST(Mutex, AcquiredFailsWhileHeldElsewhere) {
    Mutex m;
    m.Acquire();
    bool tookIt = true;
    // Tried from another thread, so the result does not depend on whether the mutex allows
    // recursive locking.
    std::thread other([&] { tookIt = m.Acquired(); });
    other.join();
    EXPECT_FALSE(tookIt);
    m.Release();
    std::thread again([&] {
        tookIt = m.Acquired();
        if (tookIt) m.Release();
    });
    again.join();
    EXPECT_TRUE(tookIt);
}

class EventWaiter : public Thread {
public:
    explicit EventWaiter(Event& event) : _event(event) {}
    std::atomic<bool> waiting{false};

protected:
    void* Run(void*) override {
        // Set before blocking, so the flag alone cannot show that the thread has reached the wait;
        // the extra sleep below allows for that.
        waiting = true;
        _event.Wait();
        return nullptr;
    }

private:
    Event& _event;
};

// Shutdown cancels workers in their waits; the wait's lock must come free
// with the cancellation, or the next Signal of the event hangs.
TEST(Event, AWaiterCancelledInItsWaitLeavesTheEventUsable) {
    Event e(true);
    EventWaiter waiter(e);
    waiter.Start(nullptr);
    while (!waiter.waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the condition wait
    waiter.Cancel();
    EXPECT_EQ(waiter.Wait(), PTHREAD_CANCELED);

    std::atomic<bool> signalled{false};
    std::thread signaller([&] {
        e.Signal();
        signalled = true;
    });
    // Polls for up to about 5 s. A signaller still blocked after that means the lock stayed held.
    for (int k = 0; k < 5000 && !signalled; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!signalled) {
        // Joining a thread that is blocked for good would hang the whole run.
        signaller.detach();  // blocked for good on the lock
        FAIL() << "the cancelled waiter left the event's lock held";
    }
    signaller.join();
    // The signal came with no waiter present, so the automatic event stays set until this Test
    // consumes it.
    EXPECT_TRUE(e.Test());
}

TEST(Event, ManualEventStaysSignalledUntilReset) {
    Event e(false);
    EXPECT_FALSE(e.Test());
    EXPECT_FALSE(e.Test());
    e.Signal();
    e.Wait();
    // In manual mode neither Wait nor Test clears the signal; only Reset does.
    EXPECT_TRUE(e.Test());
    EXPECT_TRUE(e.Test());
    e.Reset();
    EXPECT_FALSE(e.Test());
}

TEST(Event, AutomaticEventIsConsumedByOneObserver) {
    Event e(true);
    e.Signal();
    EXPECT_TRUE(e.Test());
    // An automatic event reports true to one Test and is then clear. Wait consumes a signal the
    // same way.
    EXPECT_FALSE(e.Test());
    e.Signal();
    e.Wait();
    EXPECT_FALSE(e.Test());
}

TEST(Event, ManualEventWakesAllWaitersAutomaticOnlyOne) {
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        Event e(automatic);
        std::atomic<int> woken(0);
        // The comma operator increments woken only after Wait returns.
        std::thread a([&] { e.Wait(), ++woken; }), b([&] { e.Wait(), ++woken; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        e.Signal();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(woken, automatic ? 1 : 2);
        // In automatic mode the first Signal woke only one waiter, so this second Signal lets the
        // other finish before the joins.
        e.Signal();  // release whoever is still waiting
        a.join();
        b.join();
    }
}

}  // namespace
