#include "EmergencyExit.h"

#include <unistd.h>

#include <atomic>
#include <utility>

#include "ProcessExit.h"

namespace {

// Written once by Arm before any worker thread exists; thread creation orders
// that write before every read.
std::function<void()>& armedDrain() {
    static std::function<void()> drain;
    return drain;
}
std::atomic_flag taken = ATOMIC_FLAG_INIT;

}  // namespace

void EmergencyExit::Arm(std::function<void()> drain) { armedDrain() = std::move(drain); }

void EmergencyExit::Take(const std::string& message, Priority priority, int status) {
    if (taken.test_and_set()) {
        for (;;) pause();
    }
    Report(priority, message);
    if (const std::function<void()>& drain = armedDrain()) drain();
    EndProcess(status);
}
