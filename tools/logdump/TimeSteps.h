#ifndef TOOLS_TIMESTEPS_H
#define TOOLS_TIMESTEPS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
    std::map<int64_t, uint64_t> _histogram;  // step in µs -> how often
    uint64_t _steps = 0;
    int64_t _candidateFloor = 0;  // µs; shorter steps cannot be holes
    std::vector<Hole> _candidates;
    int64_t medianMicroseconds() const;
};

#endif
