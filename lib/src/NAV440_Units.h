#ifndef LOGGER_NAV440_UNITS_H
#define LOGGER_NAV440_UNITS_H

#include <algorithm>
#include <cmath>

// What one count of each NavigationData1 field stands for, and the
// conversion of a physical value into the unit's counts. Kept beside the
// codec so the record readers and the simulators share one set of scales.
namespace NavigationUnits {

constexpr double DegreesPerAngleCount = 360.0 / 65536.0;
constexpr double DegreesPerSecondPerRateCount = 1260.0 / 65536.0;
constexpr double GravitiesPerAccelCount = 20.0 / 65536.0;
constexpr double MetresPerSecondPerVelocityCount = 512.0 / 65536.0;
constexpr double DegreesPerPositionCount = 360.0 / 4294967296.0;
constexpr double MetresPerAltitudeCount = 16384.0 / 65536.0;
constexpr double CelsiusPerTemperatureCount = 200.0 / 65536.0;
constexpr double Gravity = 9.80665;  // m/s^2, one g of the accelerometers
constexpr unsigned MillisecondsPerWeek = 7u * 24u * 3600u * 1000u;

// A 16-bit field, rounded and held at its limits.
inline short Counts(double value, double unit) {
    const double c = std::round(value / unit);
    return static_cast<short>(std::max(-32768.0, std::min(32767.0, c)));
}

inline int PositionCounts(double degrees) { return static_cast<int>(std::lround(degrees / DegreesPerPositionCount)); }

}  // namespace NavigationUnits

#endif
