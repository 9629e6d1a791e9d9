#ifndef LOGGER_CONTROLLER_H
#define LOGGER_CONTROLLER_H

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "Messages.h"
#include "mutex.h"
#include "vi_table.h"

// Base of the PTO load controllers. Three threads reach the active one:
// the control thread runs Control, the acquisition thread reports piston
// positions and reads the getters for every record, and the console runs
// the setters and getters. Every value another thread may read or write is
// an atomic; state that a setter resets together with derived values sits
// behind _stepLock, which only a control step and those setters take, so a
// reset never lands in the middle of a step.
class Controller : public ControllerKinds {
public:
    enum PistonMotion : uint32_t { Retracting = 0, Extending = 1 };

    // Control cycles per second assumed when seconds become cycle counts.
    static constexpr uint32_t TicksPerSecond = 105;
    // Duty counts per ampere and at 0 A of the PTO load's PWM input.
    static constexpr double PWM_Gain = 6.4003200160008005;
    static constexpr double PWM_Offset = 63.993599679984;
    static constexpr uint32_t MinimumDuty = 64;
    static constexpr uint32_t MaximumDuty = 191;
    // The answer of a getter whose quantity does not apply to a controller.
    static constexpr double NotApplicable = std::numeric_limits<double>::quiet_NaN();

    Controller();
    virtual ~Controller();

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // One control step; returns the duty value for timer 4.
    virtual uint32_t Control(double rectifiedVoltage) = 0;
    virtual std::string Method() const = 0;
    virtual uint32_t WhichController() const = 0;
    virtual double GetTargetStandardDeviation() const = 0;
    virtual double GetIntegralInterval() const = 0;
    virtual double GetIntegralGain() const = 0;
    virtual double GetLatchedTime() const = 0;
    virtual double GetLoiterTime() const = 0;
    virtual double GetMaxScaleFactor() const = 0;
    virtual double GetMinScaleFactor() const = 0;
    virtual double GetMinimumPistonSpeed() const = 0;
    virtual double GetComputedPistonSpeed() const = 0;
    virtual double GetComputedStandardDeviation() const = 0;
    virtual uint32_t InState() const = 0;

    void SetScaleFactor(double scale);
    void SetFudgeFactor(double fudge) { _fudgeFactor = fudge; }
    void SetEpsilon(double epsilon) { _epsilon = epsilon; }
    double GetScaleFactor() const { return _scaleFactor; }
    double GetFudgeFactor() const { return _fudgeFactor; }
    double GetEpsilon() const { return _epsilon; }
    // 0.0 A until the first control step.
    double GetTargetCurrent() const { return _targetCurrent; }

    // Called by one thread only, the one that receives the positions.
    void ReportPistonPosition(double position);
    PistonMotion PistonDirection() const { return _motion; }

    // Table current at the voltage, scaled, reduced while the piston
    // retracts, as a duty value.
    uint32_t FollowProfile(double rectifiedVoltage);
    // Duty value for a current, limited to MinimumDuty..MaximumDuty.
    static uint32_t CurrentToDutyCycle(double amps);
    // seconds x TicksPerSecond - 1 as a signed 64-bit integer, keeping its
    // low 32 bits: 0.0 s gives 4294967295, a negative time wraps likewise.
    // Beyond the 64-bit range the conversion saturates and NaN gives 0.
    static uint32_t PeriodInTicks(double seconds);

protected:
    VI_Table _vi_map;
    std::atomic<double> _targetCurrent;
    std::atomic<double> _fudgeFactor;
    std::atomic<double> _scaleFactor;
    std::atomic<double> _epsilon;
    std::atomic<double> _pistonPosition;
    double _previousPistonPosition;
    std::atomic<PistonMotion> _motion;
    // Held by a control step of a controller with interval or phase state,
    // and by the setters that change what such a step reads and rewrites.
    Mutex _stepLock;
};

static_assert(std::atomic<double>::is_always_lock_free, "controller values are shared between threads without a lock");
static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "controller states are shared between threads without a lock");

#endif
