/*
 * Checks a simulated heaving buoy and the readings drawn from it. BuoyModel is stepped with a load
 * command of duty and power flag, and after each step Current() holds time, heave, velocity,
 * absorbed power and the power take-off response. PowerTakeOff turns piston speed, duty and power
 * into current, force and terminal voltage. Sea builds regular or seeded irregular surfaces from a
 * SeaState, and Sensors turns a model state into logger voltages, a navigation packet and PTO
 * readings. The tests compare the motion with closed-form mass–spring–damper results and check
 * that every sensor channel scales back to the model's values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "BuoyModel.h"
#include "NAV440_Units.h"
#include "PowerTakeOff.h"
#include "Sea.h"
#include "Sensors.h"
#include "Ue9Device.h"
#include "controller.h"
#include "hotel_scaling.h"
#include "resistive.h"

namespace {

const double Pi = 3.14159265358979323846;

// Zero height leaves the buoy moving only from its release.
SeaState calm() {
    SeaState sea;
    sea.height = 0;
    return sea;
}

// With no ramp the full height applies from t = 0, and the seed fixes the random components so one
// seed repeats the same surface.
SeaState irregular(SeaKind kind, uint32_t seed, uint32_t components = 200) {
    SeaState sea;
    sea.kind = kind;
    sea.components = components;
    sea.height = 2.0;
    sea.period = 7.0;
    sea.seed = seed;
    sea.rampDuration = 0;
    return sea;
}

// Times at which the heave crosses zero going up, by linear interpolation.
std::vector<double> upCrossings(BuoyModel& model, double duration, const BuoyModel::LoadCommand& load) {
    std::vector<double> crossings;
    while (model.Current().time < duration) {
        const double t0 = model.Current().time, z0 = model.Current().heave;
        model.Step(load);
        const double t1 = model.Current().time, z1 = model.Current().heave;
        // Example: z0 = -0.01 at t0 = 1.00 and z1 = 0.03 at t1 = 1.01 give 1.00 + 0.01 · 0.01 /
        // 0.04 = 1.0025 s.
        if (z0 < 0 && z1 >= 0) crossings.push_back(t0 + (t1 - t0) * (-z0) / (z1 - z0));
    }
    return crossings;
}

TEST(BuoyModel, FreeDecayHasThePeriodAndDecayOfItsMassStiffnessAndDamping) {
    const BuoyParameters p;
    BuoyModel model(calm(), p);
    model.Release(0.3, 0.0);
    // Zero duty with power off gives no generator force (see NoCurrentAndNoForceWithoutLoad), so
    // only radiation damping draws energy.
    const std::vector<double> crossings = upCrossings(model, 60.0, {0, false});
    ASSERT_GE(crossings.size(), 8u);

    // Added mass joins the inertia, and stiffness is hydrostatic, ρ g A. n crossings span n − 1
    // periods, so their average period is held to 0.1 % of the damped one.
    const double mass = p.Mass + p.AddedMass;
    const double stiffness = p.WaterDensity * p.Gravity * p.WaterplaneArea;
    const double natural = std::sqrt(stiffness / mass);
    const double zeta = p.RadiationDamping / (2 * std::sqrt(stiffness * mass));
    const double dampedPeriod = 2 * Pi / (natural * std::sqrt(1 - zeta * zeta));
    const double measured = (crossings.back() - crossings.front()) / (crossings.size() - 1);
    EXPECT_NEAR(measured, dampedPeriod, dampedPeriod * 1e-3);
    // NaturalPeriod is the undamped period, 2π/ωn, not the measured damped one.
    EXPECT_NEAR(model.NaturalPeriod(), 2 * Pi / natural, 1e-9);

    // The envelope shrinks by exp(-zeta w t).
    BuoyModel again(calm(), p);
    again.Release(0.3, 0.0);
    while (again.Current().time < 10 * dampedPeriod) again.Step({0, false});
    // The peak is taken over the eleventh period and set against the envelope at its start; the 3
    // mm tolerance covers the decay within that period.
    double peak = 0;
    while (again.Current().time < 11 * dampedPeriod) {
        again.Step({0, false});
        peak = std::max(peak, again.Current().heave);
    }
    EXPECT_NEAR(peak, 0.3 * std::exp(-zeta * natural * 10 * dampedPeriod), 0.003);
}

TEST(BuoyModel, APassiveLoadNeverGivesPowerBack) {
    const BuoyParameters p;
    // Every step must have non-negative absorbed power, and the run as a whole must take some
    // energy.
    for (uint32_t duty : {100u, 191u, 255u}) {
        BuoyModel model(irregular(SeaKind::Jonswap, 7, 50), p);
        double energy = 0;
        while (model.Current().time < 30) {
            model.Step({duty, true});
            ASSERT_GE(model.Current().absorbedPower, 0.0) << "duty " << duty << " at " << model.Current().time;
            energy += model.Current().absorbedPower * p.TimeStep;
        }
        EXPECT_GT(energy, 0.0) << duty;
    }
}

TEST(BuoyModel, TheResistiveControllerTakesPowerAndCalmsThePiston) {
    const BuoyParameters p;
    SeaState sea;  // the default regular sea
    sea.rampDuration = 0;
    double amplitude[2] = {0, 0};
    // The pass with loaded == 0 runs with power off, so its energy must be exactly zero and its
    // amplitude is the reference.
    for (int loaded = 0; loaded < 2; ++loaded) {
        BuoyModel model(sea, p);
        ResistiveLoading controller;
        uint32_t duty = 0;
        double energy = 0;
        while (model.Current().time < 240) {
            model.Step({duty, loaded == 1});
            const BuoyModel::State& s = model.Current();
            ASSERT_GE(s.absorbedPower, 0.0);
            // The duty found from this step's voltage is applied on the next step.
            duty = controller.Control(s.pto.voltage);
            // The window from 180 to 240 s is past the start-up transient, and its 60 s length
            // makes energy / 60 the mean power.
            if (s.time > 180) {
                amplitude[loaded] = std::max(amplitude[loaded], std::fabs(s.heave));
                energy += s.absorbedPower * p.TimeStep;
            }
        }
        if (loaded == 1) {
            EXPECT_GT(energy / 60, 500.0) << "mean power in W";
        } else {
            EXPECT_EQ(energy, 0.0);
        }
    }
    EXPECT_LT(amplitude[1], 0.6 * amplitude[0]);
}

TEST(PowerTakeOff, NoCurrentAndNoForceWithoutLoad) {
    const BuoyParameters p;
    const PowerTakeOff pto(p);
    struct Case {
        uint32_t duty;
        bool powered;
    };
    for (const Case& c : {Case{0, true}, Case{16, true}, Case{63, true}, Case{191, false}, Case{255, false}}) {
        for (double speed : {-1.5, -0.2, 0.0, 0.3, 2.0}) {
            const PowerTakeOff::Response r = pto.Respond(speed, c.duty, c.powered);
            EXPECT_EQ(r.current, 0.0) << c.duty << ' ' << speed;
            EXPECT_EQ(r.force, 0.0) << c.duty << ' ' << speed;
            EXPECT_DOUBLE_EQ(r.voltage, p.GeneratorConstant * std::fabs(speed));
        }
    }
}

TEST(PowerTakeOff, TheLoadDrawsTheCurrentTheControllersAskFor) {
    // CurrentToDutyCycle gives a whole duty, so the round trip may be off by at most half a duty
    // step, 0.5 / PWM_Gain amps.
    for (double amps = 0.0; amps <= 19.8; amps += 0.1) {
        const uint32_t duty = Controller::CurrentToDutyCycle(amps);
        EXPECT_NEAR(PowerTakeOff::LoadCurrent(duty), amps, 0.5 / Controller::PWM_Gain) << amps;
    }
    const BuoyParameters p;
    const PowerTakeOff pto(p);
    // At 1 m/s the EMF can drive the 10 A asked for. The terminal voltage is that EMF less the
    // drop across the winding, and the force is the generator constant times the current.
    const PowerTakeOff::Response fast = pto.Respond(-1.0, 128, true);
    EXPECT_NEAR(fast.current, 10.0, 0.01);
    EXPECT_NEAR(fast.force, p.GeneratorConstant * fast.current, 1e-9) << "against the motion";
    EXPECT_NEAR(fast.voltage, p.GeneratorConstant - fast.current * p.GeneratorResistance, 1e-9);
    // Too slow to drive 10 A through the generator: the current is what the EMF gives.
    const PowerTakeOff::Response slow = pto.Respond(0.05, 128, true);
    // Here the EMF is too small, so the current is EMF / R and nothing is left across the
    // terminals.
    EXPECT_NEAR(slow.current, p.GeneratorConstant * 0.05 / p.GeneratorResistance, 1e-9);
    EXPECT_NEAR(slow.voltage, 0.0, 1e-9);
}

TEST(Sea, IrregularSeasHaveTheirSignificantHeightAndRepeatFromTheirSeed) {
    const BuoyParameters p;
    for (SeaKind kind : {SeaKind::PiersonMoskowitz, SeaKind::Jonswap}) {
        const Sea sea(irregular(kind, 3), p);
        // Significant height is 4σ of the elevation. Below it is checked again from 10 000
        // one-second samples, with σ² taken as the mean of squares minus the square of the mean.
        EXPECT_NEAR(sea.SignificantHeight(), 2.0, 0.02);
        // And over a long stretch of the surface itself.
        double sum = 0, squares = 0;
        const int n = 10000;
        for (int k = 0; k < n; ++k) {
            const double e = sea.At(k * 1.0).elevation;
            sum += e;
            squares += e * e;
        }
        EXPECT_NEAR(4 * std::sqrt(squares / n - (sum / n) * (sum / n)), 2.0, 0.1);

        const Sea same(irregular(kind, 3), p), other(irregular(kind, 4), p);
        // One seed must give bit-identical elevations, and another seed a different one.
        EXPECT_EQ(sea.At(123.4).elevation, same.At(123.4).elevation);
        EXPECT_NE(sea.At(123.4).elevation, other.At(123.4).elevation);
    }
}

TEST(Sea, JonswapPeaksHigherThanPiersonMoskowitz) {
    const BuoyParameters p;
    const Sea pm(irregular(SeaKind::PiersonMoskowitz, 1), p), jonswap(irregular(SeaKind::Jonswap, 1), p);
    // The peak frequency is ω = 2π / Tp with Tp = 7 s, as in irregular().
    const double peak = 2 * Pi / 7.0;
    EXPECT_GT(jonswap.Spectrum(peak), 2 * pm.Spectrum(peak));
    EXPECT_LT(jonswap.Spectrum(2 * peak), pm.Spectrum(2 * peak));
}

TEST(Sea, ARegularSeaBuildsUpToItsHeight) {
    const BuoyParameters p;
    SeaState state;
    state.height = 1.2;
    state.period = 8.0;
    state.rampDuration = 16.0;
    const Sea sea(state, p);
    // The ramp starts the surface at exactly zero.
    EXPECT_EQ(sea.At(0).elevation, 0.0);
    double highest = 0, early = 0;
    for (double t = 0; t < 40; t += 0.01) {
        // Samples from the first 8 s, half the ramp, go to early, and the rest go to highest.
        double& highestSoFar = t < 8 ? early : highest;
        highestSoFar = std::max(highestSoFar, sea.At(t).elevation);
    }
    // The crest is half the 1.2 m height once the ramp is over; sampling every 0.01 s gets within
    // 1 mm of it.
    EXPECT_NEAR(highest, 0.6, 1e-3);
    EXPECT_LT(early, 0.3);
}

// A state under load, part way through a wave.
BuoyModel::State loadedState(const BuoyParameters& p) {
    BuoyModel model(irregular(SeaKind::Jonswap, 11, 50), p);
    while (model.Current().time < 20 || std::fabs(model.Current().heaveVelocity) < 0.3) model.Step({150, true});
    return model.Current();
}

TEST(Sensors, AnalogInputsScaleBackToTheModelsValuesThroughTheLogger) {
    const BuoyParameters p;
    const BuoyModel::State s = loadedState(p);
    // Over 1 A the current channels are far from their zero.
    ASSERT_GT(s.pto.current, 1.0);
    double volts[6];
    Sensors(p).AnalogInputs(s, volts);

    // As the logger reads them: device counts, then its calibration.
    const LabjackCalibrationInfo& c = Ue9Device::Calibration();
    double read[6];
    // Each reading goes through what the logger does: device counts, then the channel-0 unipolar
    // slope and offset. One count times each channel's gain then bounds the error.
    for (int k = 0; k < 6; ++k) read[k] = c.unipolarSlope[0] * Ue9Device::CountsFor(volts[k]) + c.unipolarOffset[0];
    const double step = c.unipolarSlope[0];  // one count, in volts
    EXPECT_NEAR(ScaleBatteryVoltage(read[1]), s.batteryVoltage, step * BatteryVoltageGain);
    EXPECT_NEAR(ScaleBatteryCurrent(read[2]), s.batteryCurrent, step * BatteryCurrentGain);
    EXPECT_NEAR(ScaleRectifiedVoltage(read[3]), s.pto.voltage, step * RectifiedVoltageGain);
    EXPECT_NEAR(ScaleRectifiedCurrent(read[4]), s.pto.current, step * RectifiedCurrentGain);
    EXPECT_NEAR(ScaleConvertedCurrent(read[5]), s.convertedCurrent, step * ConvertedCurrentGain);
    // Only AIN1 to AIN5 are checked to lie within 0 to 5 V.
    for (int k = 1; k < 6; ++k) {
        EXPECT_GT(volts[k], 0.0) << "AIN" << k;
        EXPECT_LT(volts[k], 5.0) << "AIN" << k;
    }
}

TEST(Sensors, NavigationAndPtoReadingsFollowTheMotion) {
    using namespace NavigationUnits;
    const BuoyParameters p;
    const BuoyModel::State s = loadedState(p);
    const Sensors sensors(p);

    const N1_Rep n = sensors.Navigation(s);
    // The short casts read each field as a signed 16-bit count. Down velocity is the negation of
    // heave velocity, within one count.
    EXPECT_NEAR(short(n.downVelocity) * MetresPerSecondPerVelocityCount, -s.heaveVelocity,
                MetresPerSecondPerVelocityCount);
    const double pitch = short(n.pitchAngle) * DegreesPerAngleCount * Pi / 180;
    const double roll = short(n.rollAngle) * DegreesPerAngleCount * Pi / 180;
    EXPECT_LT(std::fabs(pitch), 10 * Pi / 180);
    EXPECT_LT(std::fabs(roll), std::fabs(pitch) + 2 * Pi / 180);
    // Vertical acceleration in g is gravity projected through roll and pitch, less heave
    // acceleration over g, within two counts.
    EXPECT_NEAR(short(n.zAccel) * GravitiesPerAccelCount,
                -std::cos(roll) * std::cos(pitch) - s.heaveAcceleration / Gravity, 2 * GravitiesPerAccelCount);
    EXPECT_NEAR(int(n.latitudeGPS) * DegreesPerPositionCount, p.Latitude, 1e-6);
    EXPECT_NEAR(int(n.longitudeGPS) * DegreesPerPositionCount, p.Longitude, 1e-6);
    // Time of week is the start value plus model time rounded to whole milliseconds.
    EXPECT_EQ(unsigned(n.timeITOW), p.TimeOfWeekAtStart + static_cast<unsigned>(std::lround(s.time * 1000)));

    const PTO_ControllerDataRep r = sensors.PtoReadings(s);
    // Distance is in inches and the load cell reads the opposite of the PTO force in pounds-force,
    // each within 1/1024.
    EXPECT_NEAR(double(Real(r.PistonDistance)), s.heave * InchesPerMetre, 1.0 / 1024);
    EXPECT_NEAR(double(Real(r.LoadCellForce)), -s.pto.force * PoundsForcePerNewton, 1.0 / 1024);
    EXPECT_EQ(double(Real(r.SeawaterTemperature)), p.SeawaterTemperature);
    // The spring the piston moves into is squeezed.
    const bool extended = s.heave > 0;
    EXPECT_EQ(double(Real(r.UpperSpringPressure)) > double(Real(r.LowerSpringPressure)), extended);
}

}  // namespace
