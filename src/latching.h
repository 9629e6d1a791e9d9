#ifndef LOGGER_LATCHING_H
#define LOGGER_LATCHING_H

#include "gain_scheduled.h"

// Gain-scheduled control until the piston slows below a minimum speed; then
// the piston is latched by a load that follows Ohm's law on the rectified
// voltage for a set time, after which it loiters under gain-scheduled
// control for another set time before it may latch again.
class Latching : public GainScheduled {
public:
    using State = LatchingState;

    Latching();

    uint32_t Control(double rectifiedVoltage) override;
    std::string Method() const override;
    uint32_t WhichController() const override;
    double GetLatchedTime() const override;
    double GetLoiterTime() const override;
    double GetMinimumPistonSpeed() const override;
    // NaN until the first differentiation, which comes on the eleventh
    // step: no latching before a speed is known.
    double GetComputedPistonSpeed() const override;
    uint32_t InState() const override;

    void SetMinimumPistonSpeed(double inchesPerSecond) { _minimumSpeed = inchesPerSecond; }
    void SetLatchedResistance(double ohms) { _resistance = ohms; }
    double GetLatchedResistance() const { return _resistance; }
    // New durations apply from the next entry into the phase.
    void SetLatchedTime(double seconds);
    void SetLoiterTime(double seconds);
    // Steps left in the current latched or loiter phase.
    uint32_t GetTimeRemaining() const { return _timeRemaining; }

    // Back to Normal; the phase count and the speed estimate stay as they are.
    void ForceNormalOperation();
    std::string StateString() const;

private:
    void updateSpeed();
    uint32_t normalStep(double rectifiedVoltage);
    uint32_t latchedStep(double rectifiedVoltage);
    uint32_t loiterStep(double rectifiedVoltage);
    // Counts a step of a timed phase down; true on its last step.
    bool phaseEnds();
    double _limitCurrent(double a, double b) const { return b > a ? a : b; }

    // _latchedPeriod, _loiterPeriod and _samples belong to the step and are
    // touched only under _stepLock; the rest are shared.
    std::atomic<State> _state;
    std::atomic<double> _minimumSpeed;
    std::atomic<double> _latchedTime;
    std::atomic<double> _resistance;
    std::atomic<double> _loiterTime;
    std::atomic<double> _pistonSpeed;
    uint32_t _latchedPeriod;
    uint32_t _loiterPeriod;
    std::atomic<uint32_t> _timeRemaining;
    uint32_t _samples;
};

#endif
