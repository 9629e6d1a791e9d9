#include "controller.h"

#include <cmath>
#include <limits>


namespace {
const double InitialScaleFactor = 0.8;
const double InitialFudgeFactor = 0.6;
const double InitialEpsilon = 0.05;
// 2^63: the first value above the signed 64-bit range.
const double Int64Limit = 9223372036854775808.0;
}  // namespace

Controller::Controller()
    : _targetCurrent(0.0),
      _fudgeFactor(InitialFudgeFactor),
      _scaleFactor(InitialScaleFactor),
      _epsilon(InitialEpsilon),
      _pistonPosition(0.0),
      _previousPistonPosition(0.0),
      _motion(Extending) {}

Controller::~Controller() = default;

// The gain-scheduled step rewrites the scale factor from its own value; the
// lock keeps an operator's value from being lost inside that step.
void Controller::SetScaleFactor(double scale) {
    MutexLock lock(_stepLock);
    _scaleFactor = scale;
}

void Controller::ReportPistonPosition(double position) {
    _pistonPosition = position;
    double deltaDistance = position - _previousPistonPosition;
    // Compared with the previous report only, so a slow creep never counts.
    if (std::fabs(deltaDistance) > _epsilon) _motion = deltaDistance < 0.0 ? Retracting : Extending;
    _previousPistonPosition = position;
}

uint32_t Controller::FollowProfile(double rectifiedVoltage) {
    // Worked out in a local so that readers never see a partial product.
    double current = _vi_map.Interpolate(vitable, rectifiedVoltage) * _scaleFactor;
    if (_motion == Retracting) current *= _fudgeFactor;
    _targetCurrent = current;
    return CurrentToDutyCycle(current);
}

uint32_t Controller::CurrentToDutyCycle(double amps) {
    double pwm = amps * PWM_Gain + PWM_Offset + 0.5;
    // Limits are applied before the conversion to an integer, which is
    // undefined for NaN and out-of-range values; NaN asks for the least load.
    if (!(pwm >= MinimumDuty)) return MinimumDuty;
    if (pwm >= MaximumDuty + 1) return MaximumDuty;
    return static_cast<uint32_t>(pwm);
}

uint32_t Controller::PeriodInTicks(double seconds) {
    double ticks = seconds * TicksPerSecond - 1.0;
    int64_t whole = 0;
    if (ticks >= Int64Limit)
        whole = std::numeric_limits<int64_t>::max();
    else if (ticks < -Int64Limit)
        whole = std::numeric_limits<int64_t>::min();
    else if (!std::isnan(ticks))
        whole = static_cast<int64_t>(ticks);
    return static_cast<uint32_t>(whole);
}
