#include "latching.h"

#include <cmath>

#include "czech.h"

namespace {
const double InitialMinimumSpeed = 0.5;
const double InitialLatchedTime = 5.0;
const double InitialResistance = 25.0;
const double InitialLoiterTime = 5.0;
// Ceiling of the latched load current, amperes.
const double LatchedCurrentLimit = 20.0;
// Steps between two differentiations, less one.
const uint32_t SpeedUpdateSteps = 10;
}  // namespace

Latching::Latching()
    : _state(State::Normal),
      _minimumSpeed(InitialMinimumSpeed),
      _latchedTime(0.0),
      _resistance(InitialResistance),
      _loiterTime(0.0),
      _pistonSpeed(NotApplicable),
      _latchedPeriod(0),
      _loiterPeriod(0),
      _timeRemaining(0),
      _samples(0) {
    SetLatchedTime(InitialLatchedTime);
    SetLoiterTime(InitialLoiterTime);
}

uint32_t Latching::Control(double rectifiedVoltage) {
    MutexLock lock(_stepLock);
    updateSpeed();
    switch (_state.load()) {
        case State::Latched:
            return latchedStep(rectifiedVoltage);
        case State::Loiter:
            return loiterStep(rectifiedVoltage);
        case State::Normal:
            break;
    }
    return normalStep(rectifiedVoltage);
}

std::string Latching::Method() const { return "Latching"; }

uint32_t Latching::WhichController() const { return Controller::Latched; }

double Latching::GetLatchedTime() const { return _latchedTime; }
double Latching::GetLoiterTime() const { return _loiterTime; }
double Latching::GetMinimumPistonSpeed() const { return _minimumSpeed; }
double Latching::GetComputedPistonSpeed() const { return _pistonSpeed; }

uint32_t Latching::InState() const { return static_cast<uint32_t>(_state.load()); }

void Latching::SetLatchedTime(double seconds) {
    MutexLock lock(_stepLock);
    _latchedTime = seconds;
    _latchedPeriod = PeriodInTicks(seconds);
}

void Latching::SetLoiterTime(double seconds) {
    MutexLock lock(_stepLock);
    _loiterTime = seconds;
    _loiterPeriod = PeriodInTicks(seconds);
}

// Under the lock so that a step in progress cannot move the state on again
// after it has been forced.
void Latching::ForceNormalOperation() {
    MutexLock lock(_stepLock);
    _state = State::Normal;
}

std::string Latching::StateString() const {
    switch (_state.load()) {
        case State::Latched:
            return "Latched";
        case State::Loiter:
            return "Loiter";
        case State::Normal:
            break;
    }
    return "Normal";
}

// The differentiator gets the latest reported position on every eleventh
// step, counted from construction.
void Latching::updateSpeed() {
    uint32_t count = _samples++;
    if (count < SpeedUpdateSteps) return;
    _pistonSpeed = std::fabs(czechMethod.Differentiate(_pistonPosition));
    _samples = 0;
}

// The latch test comes only here, so a loiter phase is never cut short.
uint32_t Latching::normalStep(double rectifiedVoltage) {
    uint32_t duty = scheduledStep(rectifiedVoltage);
    // False while the speed is still unknown (NaN).
    if (_minimumSpeed > _pistonSpeed) {
        _timeRemaining = _latchedPeriod;
        _state = State::Latched;
    }
    return duty;
}

// Ohm's law on the rectified voltage, capped; the profile, its factors and
// the gain-scheduling interval all stand still meanwhile.
uint32_t Latching::latchedStep(double rectifiedVoltage) {
    double current = rectifiedVoltage / _resistance;
    _targetCurrent = current;
    uint32_t duty = CurrentToDutyCycle(_limitCurrent(current, LatchedCurrentLimit));
    if (phaseEnds()) {
        _timeRemaining = _loiterPeriod;
        _state = State::Loiter;
    }
    return duty;
}

uint32_t Latching::loiterStep(double rectifiedVoltage) {
    uint32_t duty = scheduledStep(rectifiedVoltage);
    if (phaseEnds()) _state = State::Normal;
    return duty;
}

// A phase lasts its period + 1 steps; the step that ends it still gives
// that phase's duty.
bool Latching::phaseEnds() {
    uint32_t remaining = _timeRemaining;
    _timeRemaining = remaining - 1;
    return remaining == 0;
}
