#ifndef TOOLS_TIMESTEPS_H
#define TOOLS_TIMESTEPS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Messages.h"
#include "TimeStamp.h"

// The steps between the time stamps of one run, to find the holes in it: a
// step longer than three sample periods, the period being the run's own
// median step. The median is known only at the end of the run, so the steps
// are kept as a histogram (few distinct values however long the run) and the
// long ones with where they happened.
class TimeSteps {
public:
    struct Hole {
        std::string where;
        uint64_t after;  // sequence number before the hole
        TimeStamp from;  // time stamp before the hole
        double length;   // s
    };

    // The step from the previous record of the run to this one; steps back
    // and the first record of a run are not steps.
    void Add(const std::string& where, uint64_t previousSequence, const TimeStamp& previous, const TimeStamp& now);

    // The median step in s, 0 before any step.
    double Period() const;
    // The holes of the run, in order.
    std::vector<Hole> Holes() const;

private:
    std::unordered_map<int64_t, uint64_t> _histogram;  // step in µs -> how often
    uint64_t _steps = 0;
    int64_t _candidateFloor = 0;  // µs; shorter steps cannot be holes
    std::vector<Hole> _candidates;
    int64_t medianMicroseconds() const;
};

// Steps of the host clock (NTP or a GPS fix setting it) told from holes and
// steps back: a step is confirmed only where the records' own clocks go on
// at their pace across it (sequence numbers by one or a few, the NAV440's
// GPS time of week by no more than MaxNavPerSample each) while the time
// stamp jumps by a second or more, and where the stamps then keep pace
// with the NAV440 time for a second of it. A stall, whose backlog is read
// at once and stamped late, does not keep pace and stays a hole; bogus
// data and a unit without GPS time confirm nothing.
//
// Records pass through in order. Each leaves with its time corrected across
// the confirmed steps of its run (the run's first clock is kept) and a
// quality code; only the records after a candidate step wait, until it is
// confirmed or rejected.
class ClockSteps {
public:
    // The time_quality codes of the netCDF export.
    enum Quality : uint8_t {
        AsRecorded = 0,
        CorrectedAcrossStep = 1,
        // Stamped by the logger from a NAV440 backlog: the records carry no
        // mark of it (their stamps follow their NAV440 times exactly, as
        // every record's do), so nothing here sets it.
        StampedFromBacklog = 2,
    };
    struct Step {
        std::string where;
        uint64_t sequence = 0;  // of the first record after the step
        double seconds = 0;     // host time jump less the NAV440 time that passed
    };
    using Emit = std::function<void(const std::string& where, const LogEntryRep& record, const TimeStamp& time,
                                    uint8_t quality)>;
    using Found = std::function<void(const Step& step)>;

    ClockSteps(Emit emit, Found found);

    void Add(const std::string& where, const LogEntryRep& record);
    // Decides a step still in doubt and forgets the run's corrections.
    void EndRun();

    static constexpr int64_t MinStep = 1000000;          // µs
    static constexpr int64_t Agreement = 500000;         // µs between stamps and NAV440 time after a step
    static constexpr int64_t ConfirmSpan = 1000000;      // µs of NAV440 time that must keep pace
    static constexpr uint32_t MaxNavPerSample = 200;     // ms of NAV440 time per sequence number
    static constexpr uint32_t MillisecondsPerWeek = 604800000;

    // The NAV440 time from one record to a later one, in ms, when both carry
    // a time of week and it advanced at the pace of the sequence numbers;
    // else -1. Mind the weekly wrap.
    static int64_t NavPace(uint64_t sequence0, uint32_t itow0, uint64_t sequence1, uint32_t itow1);

private:
    struct Held {
        std::string where;
        LogEntryRep record;
    };
    struct Mark {
        int64_t host;  // µs
        uint64_t sequence;
        uint32_t itow;
    };
    void step(const std::string& where, const LogEntryRep& record);
    void release(const std::string& where, const LogEntryRep& record, int64_t host);
    void judge(const Mark& now);
    void confirm();
    void reject();

    Emit _emit;
    Found _found;
    int64_t _offset = 0;  // µs the run's clock stepped so far
    bool _havePrevious = false;
    Mark _previous{};
    bool _pending = false;
    Step _candidate;
    int64_t _candidateStep = 0;  // µs
    Mark _candidateMark{};
    int64_t _navSince = 0;  // ms of NAV440 time since the candidate
    std::deque<Held> _held;
    std::deque<Held> _replay;  // after a rejected candidate, to be looked at again
};

#endif
