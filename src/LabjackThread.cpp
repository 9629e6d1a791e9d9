/*
 * Runs the LabJack control loop at real-time priority. When logging buoy data, it opens the device
 * and sends a first PWM command. Each cycle then reads the analog inputs, scales them into the
 * hotel fields, asks the current controller for a PWM duty, writes it back with the wiggler bit,
 * and feeds the cycle time to CycleRate. HotelInfo copies those fields out. A LabJack or socket
 * failure ends the process through EmergencyExit.
 */
#include "LabjackThread.h"

#include <chrono>
#include <iostream>

#include "DeviceAddresses.h"
#include "EmergencyExit.h"
#include "JournalPriority.h"
#include "LabjackException.h"
#include "SocketException.h"
#include "hotel_scaling.h"
#include "labjack.h"

namespace {

// Duty value before the first control step.
const uint32_t StartupCurrent = 16;
// A 7 ms pause alone caps the loop at about 142 cycles a second, above the nominal 105.
const uint32_t CyclePauseMs = 7;
// The controllers count on this many cycles a second; a loop below the
// floor in every second of a whole window is reported.
const double NominalCyclesPerSecond = 105;
// With 105 nominal cycles a second, the floor is 94.5 cycles a second.
const double SlowFloor = 0.9;
const int RateWindowSeconds = 10;

}  // namespace

// _pd starts at the resistive controller, and _PWM_Current starts at StartupCurrent, which the
// first PWM command sends.
LabjackThread::LabjackThread(bool log)
    : _pd(&_resistive), _logBuoyData(log), _spare(0.0), _rawBatteryCurrent(0.0), _rawBatteryVoltage(0.0),
      _rawRectifiedVoltage(0.0), _rawRectifiedCurrent(0.0), _rawConvertedCurrent(0.0), _batteryCurrent(0.0),
      _batteryVoltage(0.0), _rectifiedVoltage(0.0), _rectifiedCurrent(0.0), _convertedCurrent(0.0),
      _PTO_PowerEnabled(true), _IMU_PowerEnabled(true), _INV_PowerEnabled(true), _PWM_Current(StartupCurrent),
      _wiggler(false), _cycleRate(NominalCyclesPerSecond, SlowFloor, RateWindowSeconds) {}

bool LabjackThread::HotelInfo(double& rawBatteryVoltage, double& rawBatteryCurrent, double& rawRectifiedVoltage,
                              double& rawRectifiedCurrent, double& rawConvertedCurrent, double& batteryVoltage,
                              double& batteryCurrent, double& rectifiedVoltage, double& rectifiedCurrent,
                              double& convertedCurrent) const {
    rawBatteryVoltage = _rawBatteryVoltage;
    rawBatteryCurrent = _rawBatteryCurrent;
    rawRectifiedVoltage = _rawRectifiedVoltage;
    rawRectifiedCurrent = _rawRectifiedCurrent;
    rawConvertedCurrent = _rawConvertedCurrent;
    batteryVoltage = _batteryVoltage;
    batteryCurrent = _batteryCurrent;
    rectifiedVoltage = _rectifiedVoltage;
    rectifiedCurrent = _rectifiedCurrent;
    convertedCurrent = _convertedCurrent;
    // Returns whether PTO power is enabled, alongside the copied readings.
    return _PTO_PowerEnabled;
}

void* LabjackThread::Run(void*) {
    // The cycle sleeps between exchanges and each exchange waits in the
    // kernel: at real-time priority it never spins.
    RealtimePriority::Take(RealtimePriority::Control);
    try {
        Labjack lj;
        if (_logBuoyData) {
            lj.Open(DeviceAddresses::Labjack());
            lj.ConnectToLabjack();
            // The first command passes wiggler false and true as the fifth argument; every later
            // call passes false there.
            lj.PWM(_PTO_PowerEnabled, _INV_PowerEnabled, _IMU_PowerEnabled, false, true, _PWM_Current);
        }
        // Without buoy data the loop still sleeps, beats _cycles and calls TestCancel each round.
        for (;;) {
            if (_logBuoyData) {
                getLabjackData(lj);
                watchRate();
            }
            Thread::Sleep(CyclePauseMs);
            _cycles.Beat();
            TestCancel();
        }
    } catch (const LabjackException& e) {
        // Take never returns, so the return below is reached only if the loop ends some other way.
        EmergencyExit::Take(e.What());
    } catch (const SocketException& e) {
        EmergencyExit::Take(e.Description() + "\nCheck connection to Labjack");
    }
    return nullptr;
}

void LabjackThread::getLabjackData(Labjack& lj) {
    double ain[6];
    // AIN0 lands in _spare and is then zeroed; ain[0] is never filled or read.
    lj.Update(_spare, ain[1], ain[2], ain[3], ain[4], ain[5]);
    _spare = 0.0;  // AIN0 is not wired
    _rawBatteryVoltage = ain[1];
    _rawBatteryCurrent = ain[2];
    _rawRectifiedVoltage = ain[3];
    _rawRectifiedCurrent = ain[4];
    _rawConvertedCurrent = ain[5];

    _batteryVoltage = ScaleBatteryVoltage(ain[1]);
    _batteryCurrent = ScaleBatteryCurrent(ain[2]);
    // Kept in a local so the controller gets the same value that is stored for readers.
    const double rectifiedVoltage = ScaleRectifiedVoltage(ain[3]);
    _rectifiedVoltage = rectifiedVoltage;
    _rectifiedCurrent = ScaleRectifiedCurrent(ain[4]);
    _convertedCurrent = ScaleConvertedCurrent(ain[5]);

    // One controller for the whole cycle, even if the console switches.
    Controller* const c = _pd;
    // A null controller skips the control step, leaving _PWM_Current and the device's duty as they
    // were.
    if (c) {
        _PWM_Current = c->Control(rectifiedVoltage);
        lj.PWM(_PTO_PowerEnabled, _INV_PowerEnabled, _IMU_PowerEnabled, _wiggler, false, _PWM_Current);
    }
    // Flipped every cycle whether or not a command went out, so with a controller it alternates
    // from one command to the next.
    _wiggler = !_wiggler;
}

void LabjackThread::watchRate() {
    // Seconds since the steady clock's epoch: the monotonic time that CycleRate expects.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const std::string change = _cycleRate.Cycle(now);
    // Only a change is reported. Cycle has already updated Slow(), so a newly slow loop goes out
    // at Warning and a recovery at Notice.
    if (!change.empty()) Report(_cycleRate.Slow() ? Priority::Warning : Priority::Notice, change);
}
