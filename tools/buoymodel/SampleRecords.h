#ifndef TOOLS_SAMPLERECORDS_H
#define TOOLS_SAMPLERECORDS_H

#include <cstdint>

#include "BuoyModel.h"
#include "Messages.h"
#include "RecordAssembly.h"
#include "Sensors.h"
#include "resistive.h"

// Records as the logger would store them for a simulated buoy, made without
// running the logger: the model advanced sample by sample under a resistive
// load stepped at the control loop's rate, the record filled by the logger's
// own assembly steps, and time stamps at the given rate with a little
// jitter. For tests and benchmarks of the data tools that need realistic
// data quickly.
class SampleRecords {
public:
    SampleRecords(const SeaState& sea, const BuoyParameters& parameters, double samplesPerSecond,
                  const TimeStamp& start);

    LogEntryRep Next();
    // Moves the clock on without samples, as a stalled unit would.
    void Skip(double seconds);
    // The next sample carries no PTO box reply.
    void WithoutPtoReply() { _noReply = true; }

private:
    // The control thread's cycle: read the hotel inputs, step the controller.
    void control();

    BuoyModel _model;
    Sensors _sensors;
    ResistiveLoading _controller;
    HotelValues _hotel;
    uint32_t _duty;
    double _nextControl;
    double _period;
    TimeStamp _start;
    double _elapsed;
    uint64_t _skipped = 0;  // ms the NAV440 was silent: its time of week went on
    uint64_t _sequence;
    uint32_t _jitter;
    bool _noReply;
};

#endif
