#ifndef TOOLS_SEATRACK_H
#define TOOLS_SEATRACK_H

#include <cstdint>
#include <vector>

#include "Sea.h"

// The sea of a Sea object followed in equal time steps: each component's
// phase is carried as a unit phasor and turned by a fixed rotation per step,
// which costs a few multiplications where Sea::At takes a sine and a cosine
// per component. The phasors are recomputed exactly every few thousand
// steps, so rounding never builds up. Starts at time 0.
class SeaTrack {
public:
    SeaTrack(const Sea& sea, double interval);

    // Moves one interval on and returns the excitation force there.
    double Advance();
    double Time() const { return static_cast<double>(_steps) * _interval; }
    double ExcitationForce() const;
    // Everything Sea::At gives, at the current time.
    Sea::Surface Surface() const;

private:
    void resynchronise();

    const Sea& _sea;
    double _interval;
    uint64_t _steps = 0;
    // One entry per component, kept as separate arrays so the loops vectorise.
    std::vector<double> _cos, _sin, _turnCos, _turnSin;
    std::vector<double> _force, _elevation, _slope, _slopeRate;
};

#endif
