#ifndef LOGGER_GAIN_SCHEDULED_H
#define LOGGER_GAIN_SCHEDULED_H

#include "controller.h"
#include "statistics.h"

// Follows the load profile and re-tunes its scale factor once per interval
// so that the standard deviation of the piston position approaches a
// target: more motion than wanted raises the load, less lowers it.
class GainScheduled : public Controller {
public:
    GainScheduled();

    uint32_t Control(double rectifiedVoltage) override;
    std::string Method() const override;
    uint32_t WhichController() const override;
    double GetTargetStandardDeviation() const override;
    double GetIntegralInterval() const override;
    double GetIntegralGain() const override;
    double GetLatchedTime() const override;
    double GetLoiterTime() const override;
    double GetMaxScaleFactor() const override;
    double GetMinScaleFactor() const override;
    double GetMinimumPistonSpeed() const override;
    double GetComputedPistonSpeed() const override;
    // Over the unfinished interval, as of the last step.
    double GetComputedStandardDeviation() const override;
    uint32_t InState() const override;

    // New targets, gains and limits apply from the next interval end.
    void SetTargetStandardDeviation(double target) { _sigmaTarget = target; }
    void SetIntegralGain(double gain) { _integralGain = gain; }
    void SetMaxScaleFactor(double scale) { _maxScaleFactor = scale; }
    void SetMinScaleFactor(double scale) { _minScaleFactor = scale; }
    // Restarts the interval with the new length.
    void SetIntegralInterval(double time);

protected:
    // One gain-scheduled step; the caller holds _stepLock.
    uint32_t scheduledStep(double rectifiedVoltage);

private:
    // Clamps to the limits; when they cross, the minimum wins.
    double limit(double t) const;

    // _stats, _lastScaleFactor, _samples and _samplesPerInterval belong to
    // the step and are touched only under _stepLock; the rest are shared.
    Statistics _stats;
    std::atomic<double> _sigmaTarget;
    double _lastScaleFactor;
    std::atomic<double> _integralGain;
    std::atomic<double> _integralInterval;
    std::atomic<double> _minScaleFactor;
    std::atomic<double> _maxScaleFactor;
    uint32_t _samples;
    uint32_t _samplesPerInterval;
    // _stats' standard deviation, published by each step for other threads.
    std::atomic<double> _computedStandardDeviation;
};

#endif
