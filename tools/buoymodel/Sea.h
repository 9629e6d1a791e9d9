#ifndef TOOLS_SEA_H
#define TOOLS_SEA_H

#include <vector>

#include "BuoyParameters.h"

// The sea at the buoy: one wave, or a sum of components drawn from a
// Pierson-Moskowitz or JONSWAP spectrum with seeded random phases, so the
// same seed gives the same sea. Deep water throughout.
class Sea {
public:
    struct Component {
        double amplitude;   // m
        double frequency;   // rad/s
        double wavenumber;  // rad/m
        double phase;       // rad
        double excitation;  // N per m of amplitude on the float
    };

    // What the buoy meets at one instant.
    struct Surface {
        double elevation;        // m, up positive
        double slope;            // rad, along the direction of travel
        double slopeRate;        // rad/s
        double crossSlope;       // rad, in quadrature, which sets the roll
        double crossSlopeRate;   // rad/s
        double excitationForce;  // N on the float, up positive

        // The whole surface scaled, as while the sea builds up.
        void Scale(double factor) {
            elevation *= factor;
            slope *= factor;
            slopeRate *= factor;
            crossSlope *= factor;
            crossSlopeRate *= factor;
            excitationForce *= factor;
        }
    };

    Sea(const SeaState& state, const BuoyParameters& parameters);

    Surface At(double time) const;
    const std::vector<Component>& Components() const { return _components; }
    // Four times the standard deviation of the elevation, once built up.
    double SignificantHeight() const;
    // Spectral density of the elevation, m^2 s/rad, at a frequency in rad/s.
    double Spectrum(double frequency) const;
    // 0 at the start rising to 1 once the sea has built up.
    double Ramp(double time) const;

private:
    void addComponent(double amplitude, double frequency, double phase);

    SeaState _state;
    const BuoyParameters& _parameters;
    std::vector<Component> _components;
};

#endif
