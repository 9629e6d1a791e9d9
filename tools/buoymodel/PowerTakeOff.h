#ifndef TOOLS_POWERTAKEOFF_H
#define TOOLS_POWERTAKEOFF_H

#include <cstdint>

#include "BuoyParameters.h"

// The PTO's generator, rectifier and load as one electrical circuit: the
// generator's EMF follows the piston speed, the load draws the current that
// the logger's duty value asks for as far as the EMF can drive it, and that
// current brakes the piston. The load never feeds power back, so the power
// taken from the waves is never negative.
class PowerTakeOff {
public:
    struct Response {
        double emf;      // V, open-circuit voltage of the generator
        double current;  // A, rectified current drawn by the load
        double voltage;  // V, rectified voltage at the load
        double force;    // N on the float, against the piston's motion
    };

    explicit PowerTakeOff(const BuoyParameters& parameters) : _parameters(parameters) {}

    // The current the load is asked for at a duty value: the inverse of the
    // controllers' conversion from current to duty, and none below 0 A.
    static double LoadCurrent(uint32_t duty);

    // powered: the PTO power switch; without it the load draws nothing.
    Response Respond(double pistonSpeed, uint32_t duty, bool powered) const;

private:
    const BuoyParameters& _parameters;
};

#endif
