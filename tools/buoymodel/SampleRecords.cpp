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
    : _model(sea, parameters), _sensors(parameters), _hotel(), _duty(Controller::MinimumDuty), _nextControl(0),
      _period(1.0 / samplesPerSecond), _start(start), _elapsed(0), _sequence(0), _jitter(12345), _noReply(false) {
    _model.Release(0.0, 0.0);
}

void SampleRecords::Skip(double seconds) {
    _elapsed += seconds;
    _skipped += static_cast<uint64_t>(std::llround(seconds * 1000));
}

void SampleRecords::control() {
    double volts[6];
    _sensors.AnalogInputs(_model.Current(), volts);
    for (double& v : volts) v = reading(v);
    _hotel = HotelValues{volts[1],
                         volts[2],
                         volts[3],
                         volts[4],
                         volts[5],
                         ScaleBatteryVoltage(volts[1]),
                         ScaleBatteryCurrent(volts[2]),
                         ScaleRectifiedVoltage(volts[3]),
                         ScaleRectifiedCurrent(volts[4]),
                         ScaleConvertedCurrent(volts[5])};
    _duty = _controller.Control(_hotel.rectifiedVoltage);
}

LogEntryRep SampleRecords::Next() {
    const double target = _model.Current().time + _period;
    while (_model.Current().time < target - 1e-9) {
        while (_nextControl <= _model.Current().time) {
            control();
            _nextControl += 1.0 / Controller::TicksPerSecond;
        }
        _model.Step({_duty, true});
    }
    const BuoyModel::State& s = _model.Current();

    // The acquisition thread's steps in its order: navigation, the PTO box's
    // reply (which tells the controller where the piston is), then the hotel
    // values, the direction and the controller's values.
    LogEntryRep r;
    r.Ahrs = _sensors.Navigation(s);
    // The unit's time of week goes on while it is silent.
    const uint64_t week = 604800000;  // ms
    r.Ahrs.timeITOW = static_cast<unsigned int>((uint64_t(uint32_t(r.Ahrs.timeITOW)) + _skipped) % week);
    const PTO_ControllerData reply = _sensors.PtoReadings(s);
    StorePtoReply(r.PTO, _noReply ? nullptr : &reply);
    if (!_noReply) _controller.ReportPistonPosition(PistonPosition(r.PTO));
    _noReply = false;
    AssembleBuoyRecord(r, _hotel, _controller.PistonDirection(), _controller);

    // Up to 300 µs late, as the serial line and the PTO exchange make it.
    _jitter = _jitter * 1103515245u + 12345u;
    const double late = ((_jitter >> 16) % 300) * 1e-6;
    r.Epoch = _start + TimeStamp(_elapsed + late);
    _elapsed += _period;
    r.sequenceNumber = static_cast<unsigned long long>(_sequence++);
    return r;
}
