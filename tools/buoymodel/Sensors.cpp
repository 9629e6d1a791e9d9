/*
 * Turns a BuoyModel::State into what each instrument reports: analog input volts found by undoing
 * gains and offsets, a NavigationData1 record in counts, and a PTO controller reply. Tilt and turn
 * rates come from the sea surface slopes, heave from the model state. Spring pressures follow an
 * isothermal gas law, pressure times gas length held constant, applied to the piston position. The
 * parameters are held by reference and read on each call.
 */
#include "Sensors.h"

#include <algorithm>
#include <cmath>

#include "NAV440_Units.h"
#include "hotel_scaling.h"

using namespace NavigationUnits;

namespace {

const double DegreesPerRadian = 180.0 / 3.14159265358979323846;

// Clamps to 0..65535 and then rounds to the nearest whole number: −3 gives 0, 70000 gives 65535
// and 12.6 gives 13.
unsigned short whole(double value) {
    return static_cast<unsigned short>(std::lround(std::max(0.0, std::min(65535.0, value))));
}

}  // namespace

// Two forms of undoing appear here, and they are not interchangeable. With gain 2 and offset 1, a
// value of 5 gives (5−1)/2 = 2 volts when the offset comes off first, and 5/2−1 = 1.5 volts when
// it comes off after.
void Sensors::AnalogInputs(const BuoyModel::State& s, double (&volts)[6]) const {
    // AIN0 is not wired, so it reads 0 V.
    volts[0] = 0.0;
    volts[1] = s.batteryVoltage / BatteryVoltageGain;
    volts[2] = (s.batteryCurrent - BatteryCurrentOffset) / BatteryCurrentGain;
    volts[3] = s.pto.voltage / RectifiedVoltageGain - RectifiedVoltageOffset;
    volts[4] = s.pto.current / RectifiedCurrentGain - RectifiedCurrentOffset;
    volts[5] = s.convertedCurrent / ConvertedCurrentGain - ConvertedCurrentOffset;
}

// The unit's frame is forward, starboard, down; its accelerometers read the
// specific force, so a level unit at rest reads -1 g on z.
N1_Rep Sensors::Navigation(const BuoyModel::State& s) const {
    const BuoyParameters& p = _parameters;
    // Pitch and roll are the surface slope angles, atan of the slope, scaled by TiltResponse, and
    // roll is scaled further by RollToPitch. Each rate is the exact derivative, u'/(1+u²): a slope
    // of 0.1 changing at 0.05 rad/s gives 0.05/1.01.
    const double pitch = p.TiltResponse * std::atan(s.sea.slope);
    const double roll = p.RollToPitch * p.TiltResponse * std::atan(s.sea.crossSlope);
    const double pitchRate = p.TiltResponse * s.sea.slopeRate / (1 + s.sea.slope * s.sea.slope);
    const double rollRate = p.RollToPitch * p.TiltResponse * s.sea.crossSlopeRate /
                            (1 + s.sea.crossSlope * s.sea.crossSlope);

    N1_Rep n;
    n.rollAngle = Counts(roll * DegreesPerRadian, DegreesPerAngleCount);
    n.pitchAngle = Counts(pitch * DegreesPerRadian, DegreesPerAngleCount);
    // std::remainder wraps the heading into −180..180 degrees, so 270 becomes −90.
    n.yawAngleTrue = Counts(std::remainder(p.Heading, 360.0), DegreesPerAngleCount);
    n.xRateCorrected = Counts(rollRate * DegreesPerRadian, DegreesPerSecondPerRateCount);
    n.yRateCorrected = Counts(pitchRate * DegreesPerRadian, DegreesPerSecondPerRateCount);
    n.zRateCorrected = 0;
    // Gravity's specific force in the forward, starboard, down frame. Upward heave acceleration
    // adds to the downward pull on z, in g.
    n.xAccel = Counts(std::sin(pitch), GravitiesPerAccelCount);
    n.yAccel = Counts(-std::sin(roll) * std::cos(pitch), GravitiesPerAccelCount);
    n.zAccel = Counts(-std::cos(roll) * std::cos(pitch) - s.heaveAcceleration / Gravity, GravitiesPerAccelCount);
    n.northVelocity = 0;
    n.eastVelocity = 0;
    // Heave velocity is up positive, so the down axis takes its negative.
    n.downVelocity = Counts(-s.heaveVelocity, MetresPerSecondPerVelocityCount);
    n.longitudeGPS = PositionCounts(p.Longitude);
    n.latitudeGPS = PositionCounts(p.Latitude);
    n.altitudeGPS = Counts(p.AntennaHeight + s.heave, MetresPerAltitudeCount);
    n.xRateTemperature = Counts(p.SeawaterTemperature + p.ImuWarming, CelsiusPerTemperatureCount);
    // Model time is rounded to whole milliseconds, llround(1234.5) giving 1235, added to the
    // starting time of week and wrapped at one week.
    n.timeITOW = static_cast<unsigned int>(
        (p.TimeOfWeekAtStart + static_cast<uint64_t>(std::llround(s.time * 1000.0))) % MillisecondsPerWeek);
    n.statusBits = 0;
    return n;
}

// The gas springs compress and expand with the piston; the load cell
// carries the PTO's force on the piston rod.
PTO_ControllerDataRep Sensors::PtoReadings(const BuoyModel::State& s) const {
    const BuoyParameters& p = _parameters;
    const double x = PistonInches(s);
    // With precharge pressure at gas length L, extending the piston by x shortens the upper gas
    // column to L−x and lengthens the lower to L+x. The max keeps each length at least 1, so the
    // pressure stays finite as |x| approaches L.
    const double upper = p.SpringPrechargePressure * p.SpringGasLength / std::max(1.0, p.SpringGasLength - x);
    const double lower = p.SpringPrechargePressure * p.SpringGasLength / std::max(1.0, p.SpringGasLength + x);
    // Warming scales with pressure, so a spring at its precharge pressure is SpringWarming above
    // the sea temperature.
    const double warmingPerPsi = p.SpringWarming / p.SpringPrechargePressure;

    PTO_ControllerDataRep r;
    r.UpperSpringTemperature = Real(p.SeawaterTemperature + warmingPerPsi * upper);
    r.LowerSpringTemperature = Real(p.SeawaterTemperature + warmingPerPsi * lower);
    r.SeawaterTemperature = Real(p.SeawaterTemperature);
    r.IsothermalTemperature = Real(p.SeawaterTemperature + p.IsothermalWarming);
    r.UpperSpringPressure = Real(upper);
    r.LowerSpringPressure = Real(lower);
    // The load cell reports the PTO force with the opposite sign, converted to pounds-force.
    r.LoadCellForce = Real(-s.pto.force * PoundsForcePerNewton);
    r.PistonDistance = Real(x);
    r.LoadDumpVoltage = whole(s.pto.voltage);
    r.LoadDumpCurrent = whole(s.loadDumpCurrent);
    r.LoadDumpTemperature = whole(s.loadDumpTemperature);
    // The relay flags are derived from the state: the load dump relays count as closed above 0.5
    // of load dump current, and the shunt relay is set while the buoy rises.
    r.LoadDumpRelays = static_cast<unsigned short>(s.loadDumpCurrent > 0.5 ? 1 : 0);
    r.ShuntRelay = static_cast<unsigned short>(s.heaveVelocity > 0 ? 1 : 0);
    return r;
}
