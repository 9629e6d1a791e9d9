#ifndef TOOLS_NAVIGATIONMODEL_H
#define TOOLS_NAVIGATIONMODEL_H

#include <cstdint>
#include <random>

#include "NavigationSource.h"

// A buoy riding a regular swell off a fixed position: attitude, rates,
// accelerations and velocities follow the waves with a little sensor noise,
// the heading and the temperature drift slowly, the GPS time of week counts
// on. The same seed gives the same packets.
class NavigationModel : public NavigationSource {
public:
    NavigationModel(uint32_t seed, double packetsPerSecond);

    N1_Rep NextNavigation() override;
    void Skip(double seconds) override;

private:
    double noise(double amplitude);

    std::mt19937 _random;
    double _period;  // s between packets
    uint64_t _packets;
    double _wavePeriod;  // s
    double _heaveAmplitude;  // m
    double _rollAmplitude, _pitchAmplitude;  // degrees
    double _rollPhase, _pitchPhase;  // radians
    double _heading;  // degrees
    double _latitude, _longitude;  // degrees
    uint32_t _startOfWeek;  // ms
};

#endif
