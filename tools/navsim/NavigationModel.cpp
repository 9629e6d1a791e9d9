/*
 * Computes each NavigationData1 payload as smooth functions of the elapsed time t, which is the
 * packet index times the packet period, so a packet depends only on its index, on the wave and
 * position parameters drawn once in the constructor, and on noise drawn per packet. Skip moves the
 * index forward so the motion and the time of week carry on across gaps. The constructor draws its
 * parameters in the members' declaration order from one generator, so reordering those members
 * changes every packet a given seed produces.
 */
#include "NavigationModel.h"

#include <cmath>

#include "NAV440_Units.h"

using namespace NavigationUnits;

namespace {

const double Pi = 3.14159265358979323846;

double between(std::mt19937& random, double low, double high) {
    // The generator yields 0 .. 2^32-1, so dividing by 2^32 gives a fraction in [0, 1) and a
    // result in [low, high); a draw of 2^31 lands on the midpoint.
    return low + (high - low) * (random() / 4294967296.0);
}

// Angle in degrees folded into -180 .. 180.
double wrapped(double degrees) { return std::remainder(degrees, 360.0); }

}  // namespace

NavigationModel::NavigationModel(uint32_t seed, double packetsPerSecond)
    : _random(seed),
      _period(1.0 / packetsPerSecond),
      _packets(0),
      _wavePeriod(between(_random, 6.0, 10.0)),
      _heaveAmplitude(between(_random, 0.5, 1.5)),
      _rollAmplitude(between(_random, 5.0, 12.0)),
      _pitchAmplitude(between(_random, 5.0, 12.0)),
      _rollPhase(between(_random, 0.0, 2 * Pi)),
      _pitchPhase(between(_random, 0.0, 2 * Pi)),
      _heading(between(_random, -180.0, 180.0)),
      _latitude(44.6 + between(_random, -0.05, 0.05)),
      _longitude(-124.1 + between(_random, -0.05, 0.05)),
      _startOfWeek(static_cast<uint32_t>(between(_random, 0.0, MillisecondsPerWeek / 10.0)) * 10) {}

N1_Rep NavigationModel::NextNavigation() {
    // The index is read before it is incremented, so the first packet has t = 0; at 100 packets
    // per second the 251st has t = 2.5 s.
    const double t = static_cast<double>(_packets++) * _period;
    const double w = 2 * Pi / _wavePeriod;
    const double toDegrees = 180.0 / Pi;

    const double roll = _rollAmplitude * std::sin(w * t + _rollPhase);
    const double pitch = _pitchAmplitude * std::sin(w * t + _pitchPhase);
    const double rollRate = _rollAmplitude * w * std::cos(w * t + _rollPhase);
    const double pitchRate = _pitchAmplitude * w * std::cos(w * t + _pitchPhase);
    // The derivative of the yaw swing below, 3 degrees with a 120 s period, so rate and angle stay
    // consistent.
    const double yawRate = 3.0 * (2 * Pi / 120.0) * std::cos(2 * Pi * t / 120.0);
    const double yaw = wrapped(_heading + 3.0 * std::sin(2 * Pi * t / 120.0));
    // Heave, positive down as the unit's frame has it.
    const double heave = _heaveAmplitude * std::sin(w * t);
    // The first and second time derivatives of the heave, so velocity, acceleration and heave
    // agree.
    const double heaveVelocity = _heaveAmplitude * w * std::cos(w * t);
    const double heaveAccel = -_heaveAmplitude * w * w * std::sin(w * t);
    const double rollRadians = roll / toDegrees, pitchRadians = pitch / toDegrees;

    N1_Rep n;
    n.rollAngle = Counts(roll + noise(0.05), DegreesPerAngleCount);
    n.pitchAngle = Counts(pitch + noise(0.05), DegreesPerAngleCount);
    n.yawAngleTrue = Counts(yaw + noise(0.1), DegreesPerAngleCount);
    n.xRateCorrected = Counts(rollRate + noise(0.2), DegreesPerSecondPerRateCount);
    n.yRateCorrected = Counts(pitchRate + noise(0.2), DegreesPerSecondPerRateCount);
    n.zRateCorrected = Counts(yawRate + noise(0.2), DegreesPerSecondPerRateCount);
    // Gravity seen by a tilted unit, plus the vertical wave motion.
    n.xAccel = Counts(std::sin(pitchRadians) + noise(0.01), GravitiesPerAccelCount);
    n.yAccel = Counts(-std::sin(rollRadians) * std::cos(pitchRadians) + noise(0.01), GravitiesPerAccelCount);
    n.zAccel = Counts(-std::cos(rollRadians) * std::cos(pitchRadians) + heaveAccel / Gravity + noise(0.01),
                      GravitiesPerAccelCount);
    n.northVelocity = Counts(0.20 + noise(0.02), MetresPerSecondPerVelocityCount);
    n.eastVelocity = Counts(-0.10 + noise(0.02), MetresPerSecondPerVelocityCount);
    n.downVelocity = Counts(heaveVelocity + noise(0.02), MetresPerSecondPerVelocityCount);
    n.longitudeGPS = PositionCounts(_longitude + noise(0.00002));
    n.latitudeGPS = PositionCounts(_latitude + noise(0.00002));
    // Negated because heave is positive down and altitude positive up.
    n.altitudeGPS = Counts(-heave + noise(0.3), MetresPerAltitudeCount);
    // Starts near 15 degrees and rises 1 degree per hour of simulated time.
    n.xRateTemperature = Counts(15.0 + t / 3600.0 + noise(0.02), CelsiusPerTemperatureCount);
    // Elapsed time is added in milliseconds and wraps at the end of the week; t = 2.5 s adds 2500.
    n.timeITOW = static_cast<unsigned int>((_startOfWeek + static_cast<uint64_t>(std::llround(t * 1000.0))) %
                                           MillisecondsPerWeek);
    n.statusBits = 0;
    return n;
}

void NavigationModel::Skip(double seconds) {
    // Rounded to whole packets: 1.5 s at 100 packets per second adds 150; zero or negative spans
    // change nothing.
    if (seconds > 0) _packets += static_cast<uint64_t>(std::llround(seconds / _period));
}

// Roughly normal, from the sum of four uniform draws.
double NavigationModel::noise(double amplitude) {
    // Four draws in [-1, 1) summed and halved give amplitude times [-2, 2), with a standard
    // deviation of about 0.58 times the amplitude.
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += between(_random, -1.0, 1.0);
    return amplitude * sum / 2.0;
}
