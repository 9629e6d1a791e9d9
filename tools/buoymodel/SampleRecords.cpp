#include "SampleRecords.h"

#include <cmath>

#include "hotel_scaling.h"

namespace {

// Volts per count of a LabJack input as the logger receives it: readings
// come in steps, not as arbitrary numbers.
const double VoltsPerCount = 5.0 / 65536;

double reading(double volts) { return std::round(volts / VoltsPerCount) * VoltsPerCount; }

}  // namespace

SampleRecords::SampleRecords(const SeaState& sea, const BuoyParameters& parameters, double samplesPerSecond,
                             const TimeStamp& start)
    : _model(sea, parameters), _sensors(parameters), _period(1.0 / samplesPerSecond), _start(start), _elapsed(0),
      _sequence(0), _jitter(12345), _noReply(false) {
    _model.Release(0.0, 0.0);
}

void SampleRecords::Skip(double seconds) {
    _elapsed += seconds;
    _skipped += static_cast<uint64_t>(std::llround(seconds * 1000));
}

LogEntryRep SampleRecords::Next() {
    const BuoyModel::LoadCommand load{128, true};
    const double target = _model.Current().time + _period;
    while (_model.Current().time < target - 1e-9) _model.Step(load);
    const BuoyModel::State& s = _model.Current();

    LogEntryRep r;
    // Up to 300 µs late, as the serial line and the PTO exchange make it.
    _jitter = _jitter * 1103515245u + 12345u;
    const double late = ((_jitter >> 16) % 300) * 1e-6;
    r.Epoch = _start + TimeStamp(_elapsed + late);
    _elapsed += _period;
    r.sequenceNumber = static_cast<unsigned long long>(_sequence++);
    r.Ahrs = _sensors.Navigation(s);
    const uint64_t week = 604800000;  // ms
    r.Ahrs.timeITOW = static_cast<unsigned int>((uint64_t(uint32_t(r.Ahrs.timeITOW)) + _skipped) % week);

    double volts[6];
    _sensors.AnalogInputs(s, volts);
    for (double& v : volts) v = reading(v);
    HotelDataRep& h = r.Hotel;
    h.RawBatteryVoltage = volts[1];
    h.RawBatteryCurrent = volts[2];
    h.RawRectifiedVoltage = volts[3];
    h.RawRectifiedCurrent = volts[4];
    h.RawConvertedCurrent = volts[5];
    h.BatteryVoltage = ScaleBatteryVoltage(volts[1]);
    h.BatteryCurrent = ScaleBatteryCurrent(volts[2]);
    h.RectifiedVoltage = ScaleRectifiedVoltage(volts[3]);
    h.RectifiedCurrent = ScaleRectifiedCurrent(volts[4]);
    h.ConvertedCurrent = ScaleConvertedCurrent(volts[5]);

    r.PTO = _sensors.PtoReadings(s);
    if (_noReply) {
        const unsigned short direction = r.PTO.ShuntRelay;
        r.PTO = PTO_ControllerDataRep();
        r.PTO.ShuntRelay = direction;
        _noReply = false;
    }
    // The resistive controller's parameters, as the logger copies them.
    r.ScaleFactor = 1.0;
    r.FudgeFactor = 1.0;
    r.TargetCurrent = ScaleRectifiedCurrent(volts[4]) * 0.9;
    r.TargetStdv = 4.0;
    r.IntegralInterval = 300.0;
    r.IntegralGain = 0.003;
    r.ComputedStdv = 0.0;
    r.LatchingSpeed = 0.5;
    r.LatchingDuration = 5.0;
    r.LoiterDuration = 5.0;
    r.ComputedPistonSpeed = s.heaveVelocity * InchesPerMetre;
    r.Controller = 1u;
    r.LatchingControllerState = 0u;
    return r;
}
