#ifndef LOGGER_CYCLERATE_H
#define LOGGER_CYCLERATE_H

#include <cstdint>
#include <string>
#include <vector>

// Watches the rate of a loop that should run a fixed number of cycles a
// second: counts cycles in whole seconds and tells when the loop has run
// below its floor in every one of the last few seconds, with their mean
// rate, and when the mean over those seconds is back at the floor or above.
// A loop that dips below the floor now and then is not reported; one that is
// slow is reported once, however it hovers. Pure: the caller passes the
// time, so it can be tried on any timeline.
class CycleRate {
public:
    // Slow: below floorFraction of nominalPerSecond in each of the last
    // windowSeconds seconds.
    CycleRate(double nominalPerSecond, double floorFraction, int windowSeconds);

    // One cycle ended at seconds (a monotonic clock). Returns the line to
    // report when the loop became slow or recovered, else an empty text.
    std::string Cycle(double seconds);
    // True from the report of a slow loop until the report of its recovery.
    bool Slow() const { return _slow; }

private:
    double _floor;
    std::vector<uint32_t> _counts;  // cycles in each of the last whole seconds
    size_t _filled;                 // whole seconds counted so far, up to the window
    size_t _next;                   // slot of the next whole second
    bool _started;
    double _secondStart;
    uint32_t _current;  // cycles in the second under way
    bool _slow;
};

#endif
