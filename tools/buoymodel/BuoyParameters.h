#ifndef TOOLS_BUOYPARAMETERS_H
#define TOOLS_BUOYPARAMETERS_H

#include <cstdint>
#include <string>

// Every number of the simulated buoy in one place, each with its unit.
//
// The buoy is a slender spar float heaving against a deep reaction plate.
// The plate hangs deep enough that its own motion is neglected, so the PTO
// piston follows the float's heave: one degree of freedom,
//     (Mass + AddedMass) z'' = Fexc(t) - RadiationDamping z' - k z + Fpto + Fend
// with k = WaterDensity Gravity WaterplaneArea. Fexc is the Froude-Krylov
// force of each wave component on the float's bottom at depth Draft; Fend
// holds the piston inside its stroke. The PTO is a generator whose EMF is
// GeneratorConstant times the piston speed; the load draws the current set
// by the duty value on timer 4, as far as the EMF can drive it through the
// generator's resistance, and the current brakes the piston with
// GeneratorConstant newtons per ampere.

enum class SeaKind { Regular, PiersonMoskowitz, Jonswap };

struct SeaState {
    SeaKind kind = SeaKind::Regular;
    double height = 1.0;        // m: wave height, or significant wave height Hs of an irregular sea
    double period = 6.0;        // s: wave period, or peak period Tp of an irregular sea
    double gamma = 3.3;         // JONSWAP peak enhancement factor (1 gives Pierson-Moskowitz)
    uint32_t components = 200;  // wave components summed for an irregular sea
    uint32_t seed = 1;          // of the components' phases and frequencies
    double rampDuration = 10.0; // s over which the sea builds up from calm, so the float starts gently
};

std::string Describe(const SeaState& sea);

struct BuoyParameters {
    // Sea water and the irregular sea's frequency band.
    double WaterDensity = 1025.0;        // kg/m^3
    double Gravity = 9.80665;            // m/s^2
    double SeawaterTemperature = 11.25;  // degrees C
    double LowestFrequencyRatio = 0.5;   // lowest component frequency / peak frequency
    double HighestFrequencyRatio = 4.0;  // highest component frequency / peak frequency

    // Float, heaving.
    double Mass = 11300.0;              // kg, float and moving half of the PTO
    double AddedMass = 1500.0;          // kg, heave added mass of the float
    double WaterplaneArea = 2.0;        // m^2, hydrostatic stiffness is WaterDensity Gravity WaterplaneArea
    double Draft = 5.5;                 // m, depth of the float's bottom, where the waves push it
    double RadiationDamping = 1500.0;   // N s/m, wave radiation and linearised viscous losses of the hull
    double StrokeLimit = 0.9;           // m, piston travel either side of mid-stroke before the end stops
    double EndStopStiffness = 2.0e6;    // N/m, of the end stops beyond StrokeLimit
    double TimeStep = 0.002;            // s, integration step

    // Generator and load.
    double GeneratorConstant = 400.0;   // V per m/s of piston speed, equally N per A of load current
    double GeneratorResistance = 2.0;   // ohm, winding and rectifier

    // Hotel power: the converter charges the battery from the rectified
    // power up to its current limit; the load dump takes the rest.
    double BatteryNominalVoltage = 24.0;     // V
    double BatteryResistance = 0.05;         // ohm
    double HotelLoadCurrent = 4.0;           // A drawn from the battery by the buoy's electronics
    double ConverterEfficiency = 0.9;        // of the converter from the rectified bus to the battery
    double ChargeCurrentLimit = 20.0;        // A into the battery at most
    double LoadDumpThermalResistance = 0.02; // K/W, heating of the load dump above sea temperature
    double LoadDumpTimeConstant = 300.0;     // s, of the load dump's warming and cooling

    // PTO controller box: two gas springs act on the piston.
    double SpringPrechargePressure = 150.0;  // psi at mid-stroke
    double SpringGasLength = 60.0;           // in, gas column of each spring at mid-stroke
    double SpringWarming = 2.5;              // K above sea temperature at precharge pressure
    double IsothermalWarming = 6.75;         // K above sea temperature of the isothermal chamber

    // NAV440 unit: a moored buoy at a fixed position and heading, tilting
    // with the wave slope.
    double Latitude = 44.6;              // degrees north
    double Longitude = -124.1;           // degrees east
    double Heading = 35.0;               // degrees true
    double AntennaHeight = 3.0;          // m above the mean sea surface
    double TiltResponse = 0.5;           // pitch angle / wave slope angle
    double RollToPitch = 0.3;            // roll amplitude / pitch amplitude
    double ImuWarming = 4.0;             // K above sea temperature of the rate sensors
    uint32_t TimeOfWeekAtStart = 86400000; // ms of the GPS week when the model starts
};

// Conversions to the units the PTO controller box reports in.
constexpr double InchesPerMetre = 39.37007874015748;
constexpr double PoundsForcePerNewton = 0.22480894309971047;

#endif
