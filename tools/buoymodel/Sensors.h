#ifndef TOOLS_SENSORS_H
#define TOOLS_SENSORS_H

#include "BuoyModel.h"
#include "Messages.h"

// What the buoy's instruments report about a model state, in the form each
// device sends it: the LabJack's analog input voltages (which the logger's
// hotel scaling turns back into the model's volts and amperes), the NAV440's
// NavigationData1 payload and the PTO controller box's reply.
class Sensors {
public:
    explicit Sensors(const BuoyParameters& parameters) : _parameters(parameters) {}

    // Volts on AIN0 (not wired) to AIN5.
    void AnalogInputs(const BuoyModel::State& state, double (&volts)[6]) const;
    N1_Rep Navigation(const BuoyModel::State& state) const;
    PTO_ControllerDataRep PtoReadings(const BuoyModel::State& state) const;

    // Piston position in inches from mid-stroke, extending positive.
    static double PistonInches(const BuoyModel::State& state) { return state.heave * InchesPerMetre; }

private:
    const BuoyParameters& _parameters;
};

#endif
