#include "TestFaults.h"

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// An address no mapping covers, so the store faults for real; read from a
// volatile so the compiler cannot see the address.
void writeToUnmappedMemory() {
    volatile uintptr_t unmapped = 16;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
}

}  // namespace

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
