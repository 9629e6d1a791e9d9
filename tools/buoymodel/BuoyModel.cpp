/*
 * Integrates the float's single heave degree of freedom with fixed-step fourth-order Runge-Kutta
 * and keeps the state the sensors read. Step samples the sea halfway through and at the end of the
 * step and hands both to StepThrough. StepThrough evaluates the acceleration four times with the
 * load command held, then updateDerived recomputes acceleration, PTO response, battery and
 * load-dump values from the new heave, velocity and sea. The force at the start of a step comes
 * from the stored state, so Release, which the constructor also calls, must have set it before the
 * first step.
 */
#include "BuoyModel.h"

#include <algorithm>
#include <cmath>

namespace {
const double Pi = 3.14159265358979323846;
}

BuoyModel::BuoyModel(const SeaState& sea, const BuoyParameters& parameters)
    : _parameters(parameters), _sea(sea, parameters), _pto(parameters), _state() {
    // Set before Release because updateDerived with a step of 0 leaves the temperature where it
    // is: the factor min(1, 0 / LoadDumpTimeConstant) is 0.
    _state.loadDumpTemperature = parameters.SeawaterTemperature;
    Release(0.0, 0.0);
}

void BuoyModel::Release(double heave, double heaveVelocity) {
    _state.time = 0;
    _state.heave = heave;
    _state.heaveVelocity = heaveVelocity;
    _state.sea = _sea.At(0);
    updateDerived({0, false}, 0.0);
}

double BuoyModel::HydrostaticStiffness() const {
    return _parameters.WaterDensity * _parameters.Gravity * _parameters.WaterplaneArea;
}

double BuoyModel::NaturalPeriod() const {
    // With the defaults k = 1025 × 9.80665 × 2 ≈ 20104 N/m, so the period is 2π √(12800 / 20104) ≈
    // 5.01 s.
    return 2 * Pi * std::sqrt((_parameters.Mass + _parameters.AddedMass) / HydrostaticStiffness());
}

double BuoyModel::acceleration(double heave, double velocity, double excitation, const LoadCommand& command) const {
    double endStop = 0;
    // The end stops act only beyond ±StrokeLimit, as a spring on the overshoot: a heave of 1.0 m
    // gives -2e6 × 0.1 = -200000 N.
    if (heave > _parameters.StrokeLimit) endStop = -_parameters.EndStopStiffness * (heave - _parameters.StrokeLimit);
    if (heave < -_parameters.StrokeLimit) endStop = -_parameters.EndStopStiffness * (heave + _parameters.StrokeLimit);
    const double force = excitation - _parameters.RadiationDamping * velocity - HydrostaticStiffness() * heave +
                         _pto.Respond(velocity, command.duty, command.ptoPowered).force + endStop;
    return force / (_parameters.Mass + _parameters.AddedMass);
}

void BuoyModel::Step(const LoadCommand& command) {
    const double h = _parameters.TimeStep;
    StepThrough(command, _sea.At(_state.time + h / 2).excitationForce, _sea.At(_state.time + h));
}

// Classical fourth-order Runge-Kutta; the waves are known at any instant.
void BuoyModel::StepThrough(const LoadCommand& command, double excitationHalfway, const Sea::Surface& end) {
    const double h = _parameters.TimeStep;
    const double t = _state.time, z = _state.heave, v = _state.heaveVelocity;
    const double f0 = _state.sea.excitationForce;
    const double fHalf = excitationHalfway;
    const double f1 = end.excitationForce;

    const double a1 = acceleration(z, v, f0, command);
    const double z2 = z + h / 2 * v, v2 = v + h / 2 * a1;
    // The two middle stages share the halfway force; the last uses the force at the step's end.
    const double a2 = acceleration(z2, v2, fHalf, command);
    const double z3 = z + h / 2 * v2, v3 = v + h / 2 * a2;
    const double a3 = acceleration(z3, v3, fHalf, command);
    const double z4 = z + h * v3, v4 = v + h * a3;
    const double a4 = acceleration(z4, v4, f1, command);

    _state.time = t + h;
    _state.heave = z + h / 6 * (v + 2 * v2 + 2 * v3 + v4);
    _state.heaveVelocity = v + h / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
    _state.sea = end;
    updateDerived(command, h);
}

void BuoyModel::updateDerived(const LoadCommand& command, double step) {
    State& s = _state;
    // Stored for the sensors at the new state, with the same command that drove the step.
    s.heaveAcceleration = acceleration(s.heave, s.heaveVelocity, s.sea.excitationForce, command);
    s.pto = _pto.Respond(s.heaveVelocity, command.duty, command.ptoPowered);
    s.absorbedPower = -s.pto.force * s.heaveVelocity;

    const BuoyParameters& p = _parameters;
    const double rectifiedPower = s.pto.voltage * s.pto.current;
    // The converter current is capped: 600 W rectified gives 0.9 × 600 / 24 = 22.5 A, held at 20
    // A.
    s.convertedCurrent = std::min(p.ConverterEfficiency * rectifiedPower / p.BatteryNominalVoltage,
                                  p.ChargeCurrentLimit);
    s.batteryCurrent = s.convertedCurrent - p.HotelLoadCurrent;
    s.batteryVoltage = p.BatteryNominalVoltage + p.BatteryResistance * s.batteryCurrent;
    // The load dump takes what the converter does not draw: 600 - 20 × 24 / 0.9 ≈ 66.7 W in the
    // example above; a negative result counts as none.
    const double dumpPower = rectifiedPower - s.convertedCurrent * p.BatteryNominalVoltage / p.ConverterEfficiency;
    s.loadDumpCurrent = s.pto.voltage > 0 ? std::max(0.0, dumpPower) / s.pto.voltage : 0.0;
    // First-order warming towards the temperature the dump power holds it at.
    const double target = p.SeawaterTemperature + p.LoadDumpThermalResistance * std::max(0.0, dumpPower);
    // With the default step, each step closes 0.002 / 300 of the gap; the cap at 1 sends a step
    // longer than the time constant straight to the target.
    s.loadDumpTemperature += (target - s.loadDumpTemperature) * std::min(1.0, step / p.LoadDumpTimeConstant);
}
