#include "EmergencyExit.h"

#include <unistd.h>

#include <atomic>
#include <iostream>

#include "AcquisitionThread.h"
#include "BroadcastThread.h"
#include "ProcessExit.h"

namespace {

std::atomic<AcquisitionThread*> armedCollector(nullptr);
std::atomic<BroadcastThread*> armedBroadcaster(nullptr);
std::atomic_flag taken = ATOMIC_FLAG_INIT;

}  // namespace

void EmergencyExit::Arm(AcquisitionThread& collector, BroadcastThread& broadcaster) {
    armedCollector = &collector;
    armedBroadcaster = &broadcaster;
}

void EmergencyExit::Take(const std::string& message) {
    if (taken.test_and_set()) {
        for (;;) pause();
    }
    std::cerr << message << std::endl;
    AcquisitionThread* collector = armedCollector;
    BroadcastThread* broadcaster = armedBroadcaster;
    if (collector && broadcaster) {
        collector->CloseLog();
        broadcaster->WaitForEnd();
    }
    EndProcess(1);
}
