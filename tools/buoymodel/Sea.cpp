/*
 * Builds the sea as a fixed sum of cosine components at construction, then evaluates it at any
 * instant. A regular sea is one component of half the wave height at the peak frequency. An
 * irregular sea splits the range from LowestFrequencyRatio to HighestFrequencyRatio times the peak
 * into equal bands, one component each, sized from the spectrum. addComponent stores each
 * component's deep-water wavenumber and its excitation per metre of amplitude at the float's
 * draft. At sums elevation, force, slopes and their rates, then scales them all by the start-up
 * ramp.
 */
#include "Sea.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace {

const double Pi = 3.14159265358979323846;

// Uniform in [0, 1) from the generator's raw output, which the standard fixes
// for every platform (the standard distributions it leaves open).
double uniform(std::mt19937& random) { return random() / 4294967296.0; }

}  // namespace

Sea::Sea(const SeaState& state, const BuoyParameters& parameters) : _state(state), _parameters(parameters) {
    // The negated comparisons also reject NaN, which fails every comparison.
    if (!(state.height >= 0) || !(state.period > 0) || !(state.gamma >= 1) || !(state.rampDuration >= 0))
        throw std::invalid_argument("the sea needs a height >= 0, a period > 0, a gamma >= 1 and a ramp >= 0");
    const double peak = 2 * Pi / state.period;
    if (state.kind == SeaKind::Regular) {
        addComponent(state.height / 2, peak, 0.0);
        return;
    }
    if (state.components == 0) throw std::invalid_argument("an irregular sea needs at least one component");
    // Equal bands, each component at a random frequency inside its band, so
    // the sum never repeats itself within any practical run.
    std::mt19937 random(state.seed);
    const double low = parameters.LowestFrequencyRatio * peak;
    // For a 6 s period the peak is 1.047 rad/s, the range 0.524 to 4.189 rad/s, and with 200
    // components each band is about 0.0183 rad/s wide.
    const double band = (parameters.HighestFrequencyRatio * peak - low) / state.components;
    for (uint32_t k = 0; k < state.components; ++k) {
        // k plus a value in [0, 1) keeps each frequency inside its own band.
        const double frequency = low + (k + uniform(random)) * band;
        const double phase = 2 * Pi * uniform(random);
        // An amplitude of √(2 S Δω) gives each component a variance of S Δω, so the variances sum
        // to the spectrum's area over the range.
        addComponent(std::sqrt(2 * Spectrum(frequency) * band), frequency, phase);
    }
}

// The Pierson-Moskowitz form in Hs and Tp, raised near the peak by the
// JONSWAP factor and normalised so that Hs is kept.
double Sea::Spectrum(double frequency) const {
    if (_state.kind == SeaKind::Regular || !(frequency > 0)) return 0.0;
    const double peak = 2 * Pi / _state.period;
    const double hs = _state.height;
    const double ratio = peak / frequency;
    const double pm = 5.0 / 16.0 * hs * hs * std::pow(peak, 4) * std::pow(frequency, -5) *
                      std::exp(-1.25 * std::pow(ratio, 4));
    if (_state.kind == SeaKind::PiersonMoskowitz) return pm;
    const double sigma = frequency <= peak ? 0.07 : 0.09;
    const double shape = std::exp(-std::pow(frequency - peak, 2) / (2 * sigma * sigma * peak * peak));
    // The factor 1 - 0.287 ln γ is about 0.657 for γ = 3.3; at γ = 1 it is 1 and the peak factor
    // is 1, which gives Pierson-Moskowitz again.
    return (1 - 0.287 * std::log(_state.gamma)) * pm * std::pow(_state.gamma, shape);
}

void Sea::addComponent(double amplitude, double frequency, double phase) {
    // Deep-water dispersion: a 6 s wave has k ≈ 1.047² / 9.80665 ≈ 0.112 per metre, so at 5.5 m
    // depth its push is exp(-0.615) ≈ 0.54 of the surface value.
    const double wavenumber = frequency * frequency / _parameters.Gravity;
    // The wave pressure on the bottom of the float, which decays with depth.
    const double excitation = _parameters.WaterDensity * _parameters.Gravity * _parameters.WaterplaneArea *
                              std::exp(-wavenumber * _parameters.Draft);
    _components.push_back({amplitude, frequency, wavenumber, phase, excitation});
}

Sea::Surface Sea::At(double time) const {
    Surface s{0, 0, 0, 0, 0, 0};
    for (const Component& c : _components) {
        const double angle = c.frequency * time + c.phase;
        const double cosine = std::cos(angle), sine = std::sin(angle);
        s.elevation += c.amplitude * cosine;
        s.excitationForce += c.excitation * c.amplitude * cosine;
        s.slope += c.amplitude * c.wavenumber * sine;
        s.slopeRate += c.amplitude * c.wavenumber * c.frequency * cosine;
        s.crossSlope += c.amplitude * c.wavenumber * cosine;
        s.crossSlopeRate -= c.amplitude * c.wavenumber * c.frequency * sine;
    }
    // One ramp factor scales all six fields, so at time 0 the surface is flat and still.
    s.Scale(Ramp(time));
    return s;
}

double Sea::SignificantHeight() const {
    double variance = 0;
    for (const Component& c : _components) variance += c.amplitude * c.amplitude / 2;
    // Hs = 4 √(Σ a² / 2): a regular 1 m wave (a = 0.5) gives a variance of 0.125 and 1.414 m here.
    return 4 * std::sqrt(variance);
}

double Sea::Ramp(double time) const {
    if (time >= _state.rampDuration) return 1.0;
    if (time <= 0) return 0.0;
    // Raised cosine from 0 to 1, 0.5 halfway through the ramp; a zero duration never gets here, as
    // the first test returns 1 for any time ≥ 0.
    return 0.5 * (1 - std::cos(Pi * time / _state.rampDuration));
}

std::string Describe(const SeaState& sea) {
    // snprintf cuts any longer text short to fit the 128 bytes.
    char text[128];
    if (sea.kind == SeaKind::Regular) {
        (void)std::snprintf(text, sizeof text, "regular H=%.2f m T=%.1f s", sea.height, sea.period);
    } else if (sea.kind == SeaKind::PiersonMoskowitz) {
        (void)std::snprintf(text, sizeof text, "Pierson-Moskowitz Hs=%.2f m Tp=%.1f s seed %u", sea.height, sea.period,
                            sea.seed);
    } else {
        (void)std::snprintf(text, sizeof text, "JONSWAP Hs=%.2f m Tp=%.1f s gamma=%.1f seed %u", sea.height, sea.period,
                            sea.gamma, sea.seed);
    }
    return text;
}
