#ifndef LOGGER_CYCLERATE_H
#define LOGGER_CYCLERATE_H

#include <cstdint>
#include <string>
#include <vector>

// Watches the rate of a loop that should run a fixed number of cycles a
// second: counts cycles in whole seconds and, over the last few seconds,
// tells when the rate falls below its floor and when it is back above it.
// Pure: the caller passes the time, so it can be tried on any timeline.
class CycleRate {
public:
    // A rate below floorFraction of nominalPerSecond, averaged over
    // windowSeconds, is slow; it is back once at backFraction or more, a
    // little above the floor, so a loop that hovers at the floor is
    // reported once rather than at every other second.
    CycleRate(double nominalPerSecond, double floorFraction, double backFraction, int windowSeconds);

    // One cycle ended at seconds (a monotonic clock). Returns the line to
    // report when the loop became slow or recovered, else an empty text.
    std::string Cycle(double seconds);

private:
    double _floor;
    double _back;
    std::vector<uint32_t> _counts;  // cycles in each of the last whole seconds
    size_t _filled;                 // whole seconds counted so far, up to the window
    size_t _next;                   // slot of the next whole second
    bool _started;
    double _secondStart;
    uint32_t _current;  // cycles in the second under way
    bool _slow;
};

#endif
