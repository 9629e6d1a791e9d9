#ifndef TOOLS_BUOYMODEL_H
#define TOOLS_BUOYMODEL_H

#include <cstdint>

#include "BuoyParameters.h"
#include "PowerTakeOff.h"
#include "Sea.h"

// The buoy at sea: the float's heave under the waves and the PTO, and the
// hotel power that follows from the PTO's output. Advanced in fixed steps;
// the load command (the logger's duty value and PTO power switch) is held
// over each step.
class BuoyModel {
public:
    struct LoadCommand {
        uint32_t duty;    // timer 4 high time in 256ths of the period
        bool ptoPowered;  // the PTO power switch
    };

    // Everything the sensors can see at one instant.
    struct State {
        double time;                // s since the model started
        double heave;               // m, float above its rest position = piston extension
        double heaveVelocity;       // m/s
        double heaveAcceleration;   // m/s^2
        Sea::Surface sea;
        PowerTakeOff::Response pto;
        double absorbedPower;       // W taken from the waves by the PTO
        double convertedCurrent;    // A from the converter into the battery
        double batteryCurrent;      // A into the battery, negative while it discharges
        double batteryVoltage;      // V
        double loadDumpCurrent;     // A through the load dump
        double loadDumpTemperature; // degrees C
    };

    BuoyModel(const SeaState& sea, const BuoyParameters& parameters);

    // Starts from rest at time 0 with the given heave and velocity.
    void Release(double heave, double heaveVelocity);
    // One integration step of the parameters' TimeStep.
    void Step(const LoadCommand& command);
    // The same step with the sea supplied by a caller that tracks it itself
    // (faster than summing the components afresh): the excitation force half
    // way through the step, and the surface at its end. A caller that reads
    // no sensors after this step may leave all but the force of end at zero.
    void StepThrough(const LoadCommand& command, double excitationHalfway, const Sea::Surface& end);

    const State& Current() const { return _state; }
    const Sea& Waves() const { return _sea; }
    double HydrostaticStiffness() const;
    // Natural heave period of the float without damping, s.
    double NaturalPeriod() const;

private:
    // Acceleration at a heave and velocity under a given excitation.
    double acceleration(double heave, double velocity, double excitation, const LoadCommand& command) const;
    // Everything that follows from heave, velocity and the sea at the current time.
    void updateDerived(const LoadCommand& command, double step);

    const BuoyParameters& _parameters;
    Sea _sea;
    PowerTakeOff _pto;
    State _state;
};

#endif
