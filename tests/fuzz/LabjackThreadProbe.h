/*
 * Lets a fuzz test choose which of a LabjackThread's three controllers is active, run one
 * getLabjackData cycle on a LabJack it supplies, and check that the raw and converted measurements
 * stay finite, all without starting the thread.
 */
#ifndef TESTS_FUZZ_LABJACKTHREADPROBE_H
#define TESTS_FUZZ_LABJACKTHREADPROBE_H

#include <cmath>

#include "LabjackThread.h"
#include "labjack.h"

// Reaches into a control thread that is never started: picks its active
// controller and runs its control cycle on a LabJack the caller provides.
class LabjackThreadProbe {
public:
    enum Choice { Resistive = 0, Scheduled = 1, Latched = 2 };

    static void Select(LabjackThread& thread, unsigned choice) {
        Controller* const controllers[3] = {&thread._resistive, &thread._scheduled, &thread._latching};
        // The modulo maps any fuzzed value onto a controller; for example, 5 selects _latching.
        thread._pd = controllers[choice % 3];
    }
    static Controller& Active(LabjackThread& thread) { return *thread._pd.load(); }
    static void Cycle(LabjackThread& thread, Labjack& lj) { thread.getLabjackData(lj); }
    static bool HotelValuesFinite(const LabjackThread& thread) {
        const double values[10] = {thread._rawBatteryVoltage, thread._rawBatteryCurrent, thread._rawRectifiedVoltage,
                                   thread._rawRectifiedCurrent, thread._rawConvertedCurrent, thread._batteryVoltage,
                                   thread._batteryCurrent, thread._rectifiedVoltage, thread._rectifiedCurrent,
                                   thread._convertedCurrent};
        // Any NaN or infinite value among the ten gives false.
        for (double v : values)
            if (!std::isfinite(v)) return false;
        return true;
    }
};

#endif
