#include "SignalSupervisor.h"

#include <execinfo.h>
#include <limits.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Backtrace.h"
#include "threads.h"

namespace {

// One forwarded signal; small enough for a single atomic pipe write.
struct SignalMessage {
    int signalNumber;
    int fromMain;
    int count;
    void* frames[Backtrace::maxFrames];
};
static_assert(sizeof(SignalMessage) <= PIPE_BUF, "a message is written in one piece");

const int MaxSignal = 65;

int messagePipe[2] = {-1, -1};
SignalSupervisor::ExceptionMaker makers[MaxSignal] = {};
std::atomic<bool> supervising(false);
pthread_t mainThread;
SignalSupervisor::MainHandler mainHandler = nullptr;
const char* ignoredLines[MaxSignal] = {};

bool isFault(int signalNumber) {
    return signalNumber == SIGSEGV || signalNumber == SIGFPE || signalNumber == SIGBUS;
}

// The signals that are the supervisor's alone once it runs: the ignored
// ones and those of Install that no fault raises.
sigset_t supervisedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int k = 1; k < MaxSignal; ++k)
        if (ignoredLines[k] != nullptr || (makers[k] != nullptr && !isFault(k))) sigaddset(&set, k);
    return set;
}

void writeIgnoredLine(int signalNumber) {
    const int savedErrno = errno;
    const char* line = ignoredLines[signalNumber];
    // Nothing can be done about a failed write inside a handler.
    if (line != nullptr) (void)!write(STDERR_FILENO, line, std::strlen(line));
    errno = savedErrno;
}


bool readMessage(SignalMessage& message) {
    size_t got = 0;
    char* bytes = reinterpret_cast<char*>(&message);
    while (got < sizeof message) {
        // Waits in poll, not in read: the thread sanitizer runs a signal's
        // handler at once only in a thread blocked in a call it knows to
        // block (poll is one, read is not); otherwise the hang-up's line
        // would wait for the next message.
        pollfd ready{messagePipe[0], POLLIN, 0};
        if (poll(&ready, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const ssize_t n = read(messagePipe[0], bytes + got, sizeof message - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

class Supervisor : public Thread {
protected:
    void* Run(void*) override {
        const sigset_t supervised = supervisedSignals();
        pthread_sigmask(SIG_UNBLOCK, &supervised, nullptr);
        SignalMessage message;
        while (readMessage(message)) {
            if (message.signalNumber <= 0 || message.signalNumber >= MaxSignal) continue;
            const std::exception_ptr signal = makers[message.signalNumber](message.frames, message.count);
            if (message.fromMain || !isFault(message.signalNumber)) mainHandler(signal);
            // A fault of a worker: the abnormal end of an exception that
            // nothing catches.
            std::terminate();
        }
        return nullptr;
    }
};

}  // namespace

void SignalSupervisor::Install(int signalNumber, void (*handler)(int), ExceptionMaker maker) {
    if (messagePipe[0] < 0 && pipe2(messagePipe, O_CLOEXEC) != 0) return;
    // The first back-trace loads the unwinder; after that capturing one is
    // safe inside a signal handler.
    void* warmUp[1];
    backtrace(warmUp, 1);
    makers[signalNumber] = maker;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

void SignalSupervisor::IgnoreWithLine(int signalNumber, const char* line) {
    if (signalNumber <= 0 || signalNumber >= MaxSignal) return;
    ignoredLines[signalNumber] = line;
    struct sigaction action {};
    action.sa_handler = writeIgnoredLine;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signalNumber);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

void SignalSupervisor::Forward(int signalNumber) {
    if (!supervising) {
        // Inside a handler nothing can be done about a failure of either.
        (void)signal(signalNumber, SIG_DFL);
        if (!isFault(signalNumber)) (void)raise(signalNumber);
        return;  // a fault repeats and takes the default action
    }
    const int savedErrno = errno;
    SignalMessage message;
    std::memset(&message, 0, sizeof message);
    message.signalNumber = signalNumber;
    message.fromMain = pthread_equal(pthread_self(), mainThread) ? 1 : 0;
    if (isFault(signalNumber)) message.count = backtrace(message.frames, Backtrace::maxFrames);
    while (write(messagePipe[1], &message, sizeof message) < 0 && errno == EINTR) {
    }
    errno = savedErrno;
    if (!isFault(signalNumber)) return;
    for (;;) pause();  // never back into the faulting instruction
}

void SignalSupervisor::Start(MainHandler handler) {
    if (supervising || messagePipe[0] < 0) return;
    mainHandler = handler;
    mainThread = pthread_self();
    // The interrupt, termination and the other requests from outside are
    // blocked in main, and so in every thread started after this, and taken
    // by the supervisor alone, which waits for them in poll. A thread that is
    // just being made may otherwise take one before it runs; the thread
    // sanitizer's runtime was seen to lose a SIGTERM so (the logger kept
    // logging).
    const sigset_t supervised = supervisedSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &supervised, &before);
    static Supervisor& supervisor = *new Supervisor;
    supervising = supervisor.Start(nullptr);
    if (!supervising) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
