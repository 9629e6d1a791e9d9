#ifndef LOGGER_LABJACKTHREAD_H
#define LOGGER_LABJACKTHREAD_H

#include <atomic>
#include <cstdint>
#include <string>

#include "CycleRate.h"
#include "controller.h"
#include "gain_scheduled.h"
#include "latching.h"
#include "Progress.h"
#include "resistive.h"
#include "threads.h"

class Labjack;

// The PTO load-control loop: on the buoy each cycle reads the hotel power
// signals through the LabJack, runs one step of the active controller on
// the rectified voltage and writes its duty value and the power switches
// back; then it pauses 7 ms. The acquisition and console threads read and
// change the values below while it runs; each is an atomic.
class LabjackThread : public Thread {
public:
    explicit LabjackThread(bool log);

    void PTO_EnablePower(bool state) { _PTO_PowerEnabled = state; }
    void IMU_EnablePower(bool state) { _IMU_PowerEnabled = state; }
    void INV_EnablePower(bool state) { _INV_PowerEnabled = state; }
    bool Query_PTO_Power() const { return _PTO_PowerEnabled; }
    bool Query_IMU_Power() const { return _IMU_PowerEnabled; }
    bool Query_INV_Power() const { return _INV_PowerEnabled; }

    // Copies the latest hotel values (raw volts, then scaled volts and
    // amperes); returns whether the PTO power rail is on.
    bool HotelInfo(double& rawBatteryVoltage, double& rawBatteryCurrent, double& rawRectifiedVoltage,
                   double& rawRectifiedCurrent, double& rawConvertedCurrent, double& batteryVoltage,
                   double& batteryCurrent, double& rectifiedVoltage, double& rectifiedCurrent,
                   double& convertedCurrent) const;
    void DeterminePistonMotion(double pistonPosition) { _pd.load()->ReportPistonPosition(pistonPosition); }
    Controller::PistonMotion ReportPistonMotion() const { return _pd.load()->PistonDirection(); }
    std::string ControlMethod() const { return _pd.load()->Method(); }
    // For the service watch: one beat per control cycle.
    const Heartbeat& Cycles() const { return _cycles; }

protected:
    void* Run(void* parameter) override;

private:
    // The console selects and tunes the controllers; the acquisition thread
    // reads the active one for every record.
    friend class AcquisitionThread;
    friend class UserInterfaceThread;
    friend class LabjackThreadProbe;  // runs control cycles on a scripted LabJack

    void getLabjackData(Labjack& lj);
    // Reports, once per change, a loop that runs well below its rate.
    void watchRate();

    std::atomic<Controller*> _pd;
    bool _logBuoyData;
    double _spare;
    std::atomic<double> _rawBatteryCurrent;
    std::atomic<double> _rawBatteryVoltage;
    std::atomic<double> _rawRectifiedVoltage;
    std::atomic<double> _rawRectifiedCurrent;
    std::atomic<double> _rawConvertedCurrent;
    std::atomic<double> _batteryCurrent;
    std::atomic<double> _batteryVoltage;
    std::atomic<double> _rectifiedVoltage;
    std::atomic<double> _rectifiedCurrent;
    std::atomic<double> _convertedCurrent;
    std::atomic<bool> _PTO_PowerEnabled;
    std::atomic<bool> _IMU_PowerEnabled;
    std::atomic<bool> _INV_PowerEnabled;
    uint32_t _PWM_Current;
    ResistiveLoading _resistive;
    GainScheduled _scheduled;
    Latching _latching;
    bool _wiggler;
    CycleRate _cycleRate;
    Heartbeat _cycles;
};

#endif
