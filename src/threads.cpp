/*
 * Gives each Thread object one pthread that runs the virtual Run with the parameter saved by
 * Start. Once the thread is joined or detached, m_detached keeps Wait, Cancel and Stop from
 * touching the handle again. Sleeps resume after signal interruptions.
 */
#include "threads.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <string>
#include <system_error>

namespace {

void sleepFully(timespec request) {
    timespec remaining;
    while (nanosleep(&request, &remaining) == -1 && errno == EINTR) request = remaining;
    // Every sleep ends at a cancellation point of its own: under user-mode
    // emulation a cancellation that arrived during the sleep was seen to be
    // left pending, and a loop of sleeps would never end.
    pthread_testcancel();
}

}  // namespace

Thread::Thread()
    : m_threadHandle(), m_threadID(0), m_started(false), m_detached(false), m_parameter(nullptr),
      m_cancelRequested(false) {}

Thread::~Thread() { Stop(); }

bool Thread::Start(void* parameter) {
    // A second Start keeps the first thread and parameter and does not restart a finished one.
    if (m_started) return true;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (m_detached) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    m_parameter = parameter;
    m_threadID = 0;
    // m_parameter is stored before the thread exists, so ThreadFunction finds it; if creation
    // fails, m_started stays false and false is returned.
    if (pthread_create(&m_threadHandle, &attributes, &Thread::ThreadFunction, this) == 0) m_started = true;
    pthread_attr_destroy(&attributes);
    return m_started;
}

void* Thread::ThreadFunction(void* object) {
    Thread* self = static_cast<Thread*>(object);
    return self->Run(self->m_parameter);
}

void Thread::Detach() {
    if (m_started && !m_detached) pthread_detach(m_threadHandle);
    // Set even before Start, so a later Start creates the thread already detached.
    m_detached = true;
}

void* Thread::Wait() {
    if (!m_started || m_detached) return nullptr;
    void* result = nullptr;
    pthread_join(m_threadHandle, &result);
    // A thread can be joined only once; marking it detached stops any later use of the handle.
    m_detached = true;
    return result;
}

void Thread::Cancel() {
    if (!m_started || m_detached) return;
    // Set before pthread_cancel so that TestCancel still ends the thread if the cancellation
    // itself is not acted on.
    m_cancelRequested = true;
    pthread_cancel(m_threadHandle);
}

void Thread::TestCancel() {
    pthread_testcancel();
    if (m_cancelRequested) pthread_exit(PTHREAD_CANCELED);
}

void Thread::Stop() {
    if (!m_started || m_detached) return;
    Cancel();
    Detach();
}

void* Thread::Run(void*) { return nullptr; }

void Thread::Sleep(double seconds) {
    timespec request;
    request.tv_sec = static_cast<time_t>(seconds);
    // For example, 1.25 s gives 1 s and 250000000 ns.
    request.tv_nsec = static_cast<long>((seconds - static_cast<double>(request.tv_sec)) * 1e9);
    sleepFully(request);
}

void Thread::Sleep(uint32_t milliseconds) {
    timespec request;
    request.tv_sec = milliseconds / 1000;
    request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    sleepFully(request);
}

bool RealtimePriority::Take(int priority) {
    sched_param parameters{};
    parameters.sched_priority = priority;
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
    if (error == 0) return true;
    // Static, so it is shared by every thread and only the first refusal in the process prints.
    static std::atomic_flag told = ATOMIC_FLAG_INIT;
    if (!told.test_and_set())
        std::cerr << "No real-time priority for sampling and control (" + std::system_category().message(error) +
                         "): they run at normal priority\n"
                  << std::flush;
    return false;
}
