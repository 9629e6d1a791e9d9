/*
 * Follows a Sea in fixed time steps by turning one unit phasor per component, the cosine and sine
 * of frequency·t + phase, by a precomputed rotation, and summing weighted projections of the
 * phasors. The constructor fills the per-component rotations and weights, then sets the phasors
 * exactly at time 0. Advance counts a step and either rotates the phasors or, every
 * ResynchroniseEvery steps, recomputes them from Time(). ExcitationForce and Surface only read the
 * phasors, and each result is scaled by the sea's Ramp at the current time.
 */
#include "SeaTrack.h"

#include <cmath>

namespace {
// Steps between exact recomputations of the phasors.
const uint64_t ResynchroniseEvery = 4096;
}  // namespace

// The rotation per step is frequency·interval: at 1 rad/s and 0.01 s it is 0.01 rad, so the turn
// is cos ≈ 0.99995 and sin ≈ 0.0099998.
SeaTrack::SeaTrack(const Sea& sea, double interval) : _sea(sea), _interval(interval) {
    for (const Sea::Component& c : sea.Components()) {
        _turnCos.push_back(std::cos(c.frequency * interval));
        _turnSin.push_back(std::sin(c.frequency * interval));
        _force.push_back(c.excitation * c.amplitude);
        _elevation.push_back(c.amplitude);
        _slope.push_back(c.amplitude * c.wavenumber);
        _slopeRate.push_back(c.amplitude * c.wavenumber * c.frequency);
    }
    // Sized to the component count before resynchronise writes into them by index.
    _cos.resize(_force.size());
    _sin.resize(_force.size());
    resynchronise();
}

// The angle comes from the step count through Time(), not from earlier phasors, so the error that
// rotation has gathered is discarded.
void SeaTrack::resynchronise() {
    const double t = Time();
    const std::vector<Sea::Component>& components = _sea.Components();
    for (size_t k = 0; k < components.size(); ++k) {
        const double angle = components[k].frequency * t + components[k].phase;
        _cos[k] = std::cos(angle);
        _sin[k] = std::sin(angle);
    }
}

double SeaTrack::Advance() {
    ++_steps;
    // At steps 4096, 8192 and so on the exact phasors replace the rotation for that step.
    if (_steps % ResynchroniseEvery == 0) {
        resynchronise();
        return ExcitationForce();
    }
    // Four lanes side by side: the additions do not wait on one another and
    // the compiler can put the lanes in one vector register.
    double sum[4] = {0, 0, 0, 0};
    // For 202 components whole is 200, and the last 2 go through the tail loop into lane 0; with
    // no components both loops are skipped and the result is 0.
    const size_t n = _cos.size(), whole = n - n % 4;
    double* const cs = _cos.data();
    double* const sn = _sin.data();
    const double* const tc = _turnCos.data();
    const double* const ts = _turnSin.data();
    const double* const f = _force.data();
    for (size_t k = 0; k < whole; k += 4) {
        for (size_t j = 0; j < 4; ++j) {
            // Angle addition: cos(a+b) = cos a cos b − sin a sin b and sin(a+b) = sin a cos b +
            // cos a sin b. Both use the old values, which are stored only afterwards.
            const double c = cs[k + j] * tc[k + j] - sn[k + j] * ts[k + j];
            const double s = sn[k + j] * tc[k + j] + cs[k + j] * ts[k + j];
            cs[k + j] = c;
            sn[k + j] = s;
            sum[j] += f[k + j] * c;
        }
    }
    for (size_t k = whole; k < n; ++k) {
        const double c = cs[k] * tc[k] - sn[k] * ts[k];
        const double s = sn[k] * tc[k] + cs[k] * ts[k];
        cs[k] = c;
        sn[k] = s;
        sum[0] += f[k] * c;
    }
    return (sum[0] + sum[1] + sum[2] + sum[3]) * _sea.Ramp(Time());
}

double SeaTrack::ExcitationForce() const {
    double sum = 0;
    for (size_t k = 0; k < _cos.size(); ++k) sum += _force[k] * _cos[k];
    return sum * _sea.Ramp(Time());
}

// Slope is a·k·sin θ and crossSlope is a·k·cos θ. Because θ grows at ω, their time derivatives are
// a·k·ω·cos θ and −a·k·ω·sin θ, which are the two rate sums.
Sea::Surface SeaTrack::Surface() const {
    Sea::Surface s{0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < _cos.size(); ++k) {
        const double c = _cos[k], sine = _sin[k];
        s.elevation += _elevation[k] * c;
        s.excitationForce += _force[k] * c;
        s.slope += _slope[k] * sine;
        s.slopeRate += _slopeRate[k] * c;
        s.crossSlope += _slope[k] * c;
        s.crossSlopeRate -= _slopeRate[k] * sine;
    }
    s.Scale(_sea.Ramp(Time()));
    return s;
}
