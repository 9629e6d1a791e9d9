#ifndef TOOLS_SAMPLERECORDS_H
#define TOOLS_SAMPLERECORDS_H

#include <cstdint>

#include "BuoyModel.h"
#include "Messages.h"
#include "Sensors.h"

// Records as the logger would store them for a simulated buoy, made without
// running the logger: the model advanced sample by sample, its instruments'
// readings scaled as the logger scales them, a resistive load, and time
// stamps at the given rate with a little jitter. For tests and benchmarks of
// the data tools that need realistic data quickly.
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
    BuoyModel _model;
    Sensors _sensors;
    double _period;
    TimeStamp _start;
    double _elapsed;
    uint64_t _skipped = 0;  // ms the NAV440 was silent: its time of week went on
    uint64_t _sequence;
    uint32_t _jitter;
    bool _noReply;
};

#endif
