#include "BacklogStamps.h"

#include <algorithm>

namespace {

// timeITOW counts whole milliseconds; a step may differ from a whole number
// of periods by this much (a unit that rounds its time).
const uint32_t StepToleranceMs = 1;
// A stamp may lie this far after its own read time (the host's read time
// jitters too); more would mean a packet read before it was sampled.
const int64_t ReadJitterMicroseconds = 2000;
// No buffer holds more than this of a unit's packets; a longer span is a
// time going back (a step of nearly a week) or a unit that restarted.
const uint64_t LongestBacklogMs = 600000;

// How many periods a step of the unit's time is; 0 when it is none or not
// a whole number of them.
uint32_t wholePeriods(uint32_t step, uint32_t period) {
    const uint32_t periods = (step + period / 2) / period;
    const uint32_t exact = periods * period;
    return (step > exact ? step - exact : exact - step) <= StepToleranceMs ? periods : 0;
}

}  // namespace

uint32_t TimeOfWeekAdvance(uint32_t from, uint32_t to) {
    return static_cast<uint32_t>((static_cast<uint64_t>(to) + MillisecondsPerWeek - from) % MillisecondsPerWeek);
}

BacklogStamping StampBacklog(const std::vector<BacklogPacket>& packets, uint32_t periodMilliseconds,
                             const BacklogPacket* previous) {
    BacklogStamping result;
    for (const BacklogPacket& p : packets) result.stampMicroseconds.push_back(p.readMicroseconds);
    if (packets.size() < 2) return result;
    for (const BacklogPacket& p : packets)
        if (p.timeOfWeek >= MillisecondsPerWeek) return result;

    std::vector<uint32_t> steps;
    for (size_t k = 1; k < packets.size(); ++k)
        steps.push_back(TimeOfWeekAdvance(packets[k - 1].timeOfWeek, packets[k].timeOfWeek));
    // The period seen before, unless the backlog shows a shorter one (the
    // one seen before spanned a lost packet).
    uint32_t period = *std::min_element(steps.begin(), steps.end());
    if (periodMilliseconds != 0 && period + StepToleranceMs >= periodMilliseconds) period = periodMilliseconds;
    if (period == 0) return result;
    uint64_t span = 0;
    for (uint32_t step : steps) span += step;
    if (span > LongestBacklogMs) return result;
    uint32_t lost = 0;
    for (uint32_t step : steps) {
        const uint32_t periods = wholePeriods(step, period);
        if (periods == 0) return result;
        lost += periods - 1;
    }

    const BacklogPacket& newest = packets.back();
    std::vector<int64_t> stamps;
    for (const BacklogPacket& p : packets) {
        const int64_t behind = static_cast<int64_t>(TimeOfWeekAdvance(p.timeOfWeek, newest.timeOfWeek)) * 1000;
        const int64_t stamp = newest.readMicroseconds - behind;
        if (stamp > p.readMicroseconds + ReadJitterMicroseconds) return result;
        stamps.push_back(stamp);
    }
    if (previous != nullptr) {
        if (stamps.front() <= previous->readMicroseconds) return result;
        // Packets the buffer could not keep during the stall.
        const uint32_t periods = wholePeriods(TimeOfWeekAdvance(previous->timeOfWeek, packets.front().timeOfWeek), period);
        if (periods > 1 && previous->timeOfWeek < MillisecondsPerWeek) lost += periods - 1;
    }
    result.fromOwnClock = true;
    result.stampMicroseconds = stamps;
    result.lost = lost;
    result.lateSeconds = static_cast<double>(packets.front().readMicroseconds - stamps.front()) / 1e6;
    return result;
}
