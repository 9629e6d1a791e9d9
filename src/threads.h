#ifndef LOGGER_THREADS_H
#define LOGGER_THREADS_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

// Base of the worker threads: a subclass puts its whole work into Run.
// Each object is driven by one controlling thread at a time.
class Thread {
public:
    Thread();
    // Stops the thread if it still runs; does not wait for it.
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the thread unless one was created already; true once started.
    bool Start(void* parameter);
    void Detach();
    // Joins the thread and returns what Run returned; null if the thread was
    // never started or is already detached, joined or stopped.
    void* Wait();
    // Requests cancellation; the thread ends at its next cancellation point
    // and a later Wait joins it.
    void Cancel();
    // Requests cancellation and detaches; does not wait.
    void Stop();

    uint32_t GetThreadId() const { return m_threadID; }
    // The system's handle of the running thread; valid once started.
    pthread_t Handle() const { return m_threadHandle; }
    static uint32_t GetCurrentThreadID() { return 0; }

    // Sleep the full time even when signals interrupt the sleep.
    static void Sleep(double seconds);
    static void Sleep(uint32_t milliseconds);

protected:
    virtual void* Run(void* parameter);
    // A cancellation point for loops that run until cancelled: ends the
    // thread when Cancel or Stop was called, also if the system's
    // cancellation signal went astray (seen under user-mode emulation).
    void TestCancel();

private:
    static void* ThreadFunction(void* object);

    pthread_t m_threadHandle;
    uint32_t m_threadID;
    bool m_started;
    bool m_detached;
    void* m_parameter;
    std::atomic<bool> m_cancelRequested;
};

// Real-time scheduling for the threads whose pace is the product. Sampling
// runs above control, both far below the kernel's own real-time threads
// (interrupt threads run at 50); nothing else in the logger runs real-time,
// and a thread that takes a priority here must never spin.
namespace RealtimePriority {
constexpr int Sampling = 20;
constexpr int Control = 19;
// The highest priority taken: the service's LimitRTPRIO= must allow it.
constexpr int Highest = Sampling;

// Puts the calling thread under SCHED_FIFO at priority. Where the process
// may not (no capability, no real-time limit, a container), the first
// refusal prints one line and the thread runs on at normal priority.
bool Take(int priority);
}  // namespace RealtimePriority

#endif
