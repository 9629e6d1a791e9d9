/*
 * Runs the gain-scheduled controller. Each Control call takes _stepLock and runs scheduledStep,
 * which pushes the latest piston position into a running statistic and follows the load profile
 * through the base class. At each interval end it moves the scale factor by gain × interval ×
 * (measured minus target standard deviation), clamped to the limits. SetIntegralInterval takes the
 * same lock, so it restarts the interval and clears the statistics only between steps.
 */
#include "gain_scheduled.h"


namespace {
const double InitialSigmaTarget = 4.0;
const double InitialIntegralGain = 0.003;
const double InitialIntegralInterval = 300.0;
const double InitialMinScaleFactor = 0.8;
const double InitialMaxScaleFactor = 0.81;
}  // namespace

GainScheduled::GainScheduled()
    : _sigmaTarget(InitialSigmaTarget),
      _lastScaleFactor(0.0),
      _integralGain(InitialIntegralGain),
      _integralInterval(InitialIntegralInterval),
      _minScaleFactor(InitialMinScaleFactor),
      _maxScaleFactor(InitialMaxScaleFactor),
      _samples(0),
      _samplesPerInterval(PeriodInTicks(InitialIntegralInterval)),
      _computedStandardDeviation(0.0) {}

uint32_t GainScheduled::Control(double rectifiedVoltage) {
    MutexLock lock(_stepLock);
    return scheduledStep(rectifiedVoltage);
}

std::string GainScheduled::Method() const { return "Gain Scheduled"; }

uint32_t GainScheduled::WhichController() const { return Scheduled; }

double GainScheduled::GetTargetStandardDeviation() const { return _sigmaTarget; }
double GainScheduled::GetIntegralInterval() const { return _integralInterval; }
double GainScheduled::GetIntegralGain() const { return _integralGain; }
double GainScheduled::GetLatchedTime() const { return NotApplicable; }
double GainScheduled::GetLoiterTime() const { return NotApplicable; }
double GainScheduled::GetMaxScaleFactor() const { return _maxScaleFactor; }
double GainScheduled::GetMinScaleFactor() const { return _minScaleFactor; }
double GainScheduled::GetMinimumPistonSpeed() const { return NotApplicable; }
double GainScheduled::GetComputedPistonSpeed() const { return NotApplicable; }
double GainScheduled::GetComputedStandardDeviation() const { return _computedStandardDeviation; }

uint32_t GainScheduled::InState() const { return 0; }

void GainScheduled::SetIntegralInterval(double time) {
    MutexLock lock(_stepLock);
    _integralInterval = time;
    // With the default 300 s this is 300 × 105 − 1 = 31499, so an interval spans 31500 steps.
    _samplesPerInterval = PeriodInTicks(time);
    _stats.Clear();
    _samples = 0;
    _computedStandardDeviation = 0.0;
}

// An interval spans _samplesPerInterval + 1 steps, and the adjustment at its
// end uses the piston positions of exactly those steps. The position is
// pushed every step, whether or not a new one has been reported.
uint32_t GainScheduled::scheduledStep(double rectifiedVoltage) {
    _stats.Push(_pistonPosition);
    // due is decided before the count rises. With _samplesPerInterval at 31499, the step that
    // finds _samples at 31499 is the 31500th, and its own position is already in _stats.
    bool due = _samples >= _samplesPerInterval;
    ++_samples;
    if (due) {
        double error = _stats.StandardDeviation() - _sigmaTarget;
        _lastScaleFactor = _scaleFactor;
        // The defaults give a step of 0.003 × 300 = 0.9 per unit of error. A measured 5 against a
        // target of 4 proposes the last factor + 0.9, which limit cuts to 0.81.
        _scaleFactor = limit(_lastScaleFactor + _integralGain * _integralInterval * error);
        _stats.Clear();
        _samples = 0;
    }
    _computedStandardDeviation = _stats.StandardDeviation();
    return FollowProfile(rectifiedVoltage);
}

double GainScheduled::limit(double t) const {
    double maximum = _maxScaleFactor;
    double minimum = _minScaleFactor;
    if (t > maximum) t = maximum;
    if (minimum > t) t = minimum;
    return t;
}
