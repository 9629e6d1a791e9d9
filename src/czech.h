#ifndef LOGGER_CZECH_H
#define LOGGER_CZECH_H

#include <cstdint>

#include "fir.h"

// Differentiator of an evenly sampled series: a 16-tap FIR filter whose
// output is scaled by 1 / (8192 x dt), dt being the sample spacing. A unit
// ramp, which the taps weight by 16384, thus comes out as 2 / dt.
class Czech {
public:
    static constexpr uint32_t Samples = 16;

    explicit Czech(double dt);

    // The scaled filter output with the sample added.
    double Differentiate(double sample);

private:
    // Newest sample first; they sum to zero, so a constant gives 0.0.
    static constexpr double _coefficients[Samples] = {
        1.0,    13.0,    77.0,    273.0,  637.0,  1001.0, 1001.0, 429.0,
        -429.0, -1001.0, -1001.0, -637.0, -273.0, -77.0,  -13.0,  -1.0,
    };

    double _dt;
    FIR<double, Samples> _aFilter;
};

// The process's one differentiator of piston positions. Only the control
// thread uses it.
extern Czech czechMethod;

#endif
