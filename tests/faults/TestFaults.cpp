#include "TestFaults.h"

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "threads.h"

namespace {

// An address no mapping covers, so the store faults for real; read from a
// volatile so the compiler cannot see the address.
void writeToUnmappedMemory() {
    volatile uintptr_t unmapped = 16;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
}

// Runs on the thread that the hang signal is sent to and never returns.
void hangHere(int) {
    for (;;) pause();
}

}  // namespace

void ProvokeTestHang(Thread& control, Thread& sampling, Thread& recording) {
    const char* which = std::getenv("LOGGER_TEST_HANG");
    if (which == nullptr) return;
    const std::string worker(which);
    Thread* target = worker == "control" ? &control : worker == "sampling" ? &sampling
                     : worker == "recording" ? &recording : nullptr;
    if (target == nullptr) return;
    // Let the workers settle first, so the hang stops a running worker.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    struct sigaction action = {};
    action.sa_handler = hangHere;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGURG, &action, nullptr);
    (void)pthread_kill(target->Handle(), SIGURG);
}

void ProvokeTestFault() {
    const char* which = std::getenv("LOGGER_TEST_FAULT");
    if (which == nullptr) return;
    const std::string fault(which);
    // Give the workers a moment to produce something worth saving.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (fault == "main-segv") writeToUnmappedMemory();
    if (fault == "main-fpe") (void)raise(SIGFPE);
    if (fault == "main-bus") (void)raise(SIGBUS);
    if (fault == "worker-segv") {
        std::thread worker(writeToUnmappedMemory);
        worker.join();
    }
}
