#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include "latching.h"

namespace {

bool isOneOf(double value, double a, double b) { return value == a || value == b; }

bool inRange(double value, double low, double high) { return value >= low && value <= high; }

// The control, acquisition and console threads on one latching controller,
// each doing what the running system does. Settings are chosen so that the
// controller cycles through all its states every few steps and the interval
// restarts often. The thread-sanitizer build shows whether all this is
// race-free; every thread checks that what it reads is a value someone wrote.
TEST(ControllerConcurrency, ThreeThreadsShareOneLatchingController) {
    const int ControlSteps = 200000;
    Latching latching;
    Controller& active = latching;  // the other threads reach it as the active controller
    latching.SetMinimumPistonSpeed(1e9);
    latching.SetIntegralInterval(0.1);
    latching.SetLatchedTime(0.01);
    latching.SetLoiterTime(0.02);
    latching.SetMinScaleFactor(0.7);
    latching.SetMaxScaleFactor(0.9);

    std::atomic<bool> start{false};
    std::atomic<bool> done{false};
    std::atomic<int> controlFaults{0}, acquisitionFaults{0}, consoleFaults{0};
    bool statesSeen[4] = {};

    std::thread control([&] {
        while (!start) std::this_thread::yield();
        for (int step = 0; step < ControlSteps; ++step) {
            uint32_t duty = active.Control(step % 1200 - 100.0);
            uint32_t state = active.InState();
            if (duty < 64 || duty > 191 || state < 1 || state > 3)
                ++controlFaults;
            else
                statesSeen[state] = true;
        }
        done = true;
    });

    std::thread acquisition([&] {
        while (!start) std::this_thread::yield();
        for (int report = 0; !done; ++report) {
            active.ReportPistonPosition(10.0 * std::sin(report * 0.05));
            double speed = active.GetComputedPistonSpeed();
            bool good =
                inRange(active.GetScaleFactor(), 0.7, 0.9) && isOneOf(active.GetFudgeFactor(), 0.6, 0.5) &&
                inRange(active.GetTargetCurrent(), -5.0, 55.0) &&
                isOneOf(active.GetTargetStandardDeviation(), 4.0, 3.0) &&
                isOneOf(active.GetIntegralInterval(), 0.1, 0.2) && isOneOf(active.GetIntegralGain(), 0.003, 0.004) &&
                inRange(active.GetComputedStandardDeviation(), 0.0, 15.0) &&
                isOneOf(active.GetMinimumPistonSpeed(), 1e9, 2e9) && isOneOf(active.GetLatchedTime(), 0.01, 0.02) &&
                isOneOf(active.GetLoiterTime(), 0.02, 0.03) && (std::isnan(speed) || speed >= 0.0) &&
                active.PistonDirection() <= Controller::Extending && inRange(active.InState(), 1, 3);
            if (!good) ++acquisitionFaults;
        }
    });

    // The count of a phase that ended wraps below zero until the next phase.
    auto countOk = [](uint32_t remaining) { return remaining <= 2 || remaining == UINT32_MAX; };

    std::thread console([&] {
        while (!start) std::this_thread::yield();
        for (int command = 0; !done; ++command) {
            bool odd = command % 2;
            latching.SetScaleFactor(odd ? 0.75 : 0.85);
            latching.SetFudgeFactor(odd ? 0.5 : 0.6);
            latching.SetEpsilon(odd ? 0.01 : 0.05);
            latching.SetTargetStandardDeviation(odd ? 3.0 : 4.0);
            latching.SetIntegralGain(odd ? 0.004 : 0.003);
            latching.SetIntegralInterval(odd ? 0.2 : 0.1);
            latching.SetMinimumPistonSpeed(odd ? 2e9 : 1e9);
            latching.SetLatchedResistance(odd ? 20.0 : 25.0);
            latching.SetLatchedTime(odd ? 0.02 : 0.01);
            latching.SetLoiterTime(odd ? 0.03 : 0.02);
            if (command % 7 == 0) latching.ForceNormalOperation();
            std::string state = latching.StateString();
            bool good = (state == "Normal" || state == "Latched" || state == "Loiter") &&
                        isOneOf(latching.GetLatchedResistance(), 20.0, 25.0) &&
                        inRange(latching.GetEpsilon(), 0.01, 0.05) && countOk(latching.GetTimeRemaining());
            if (!good) ++consoleFaults;
        }
    });

    start = true;
    control.join();
    acquisition.join();
    console.join();

    EXPECT_EQ(controlFaults, 0);
    EXPECT_EQ(acquisitionFaults, 0);
    EXPECT_EQ(consoleFaults, 0);
    EXPECT_TRUE(statesSeen[1] && statesSeen[2] && statesSeen[3]);
}

}  // namespace
