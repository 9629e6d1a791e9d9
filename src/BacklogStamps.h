#ifndef LOGGER_BACKLOGSTAMPS_H
#define LOGGER_BACKLOGSTAMPS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Time stamps for NAV440 packets that were read from a backlog, after the
// sampling thread was held up: they were sampled long before they were
// read, and the unit's own time of week (timeITOW, ms) tells how long. No
// I/O and no clock: the acquisition thread hands in what it read and when.

constexpr uint32_t MillisecondsPerWeek = 604800000;

// Milliseconds from one time of week to a later one, across the end of the
// week.
uint32_t TimeOfWeekAdvance(uint32_t from, uint32_t to);

struct BacklogPacket {
    int64_t readMicroseconds;  // host time at which the packet was read
    uint32_t timeOfWeek;       // its timeITOW
};

struct BacklogStamping {
    // False when the unit's times cannot be trusted (outside the week, not
    // advancing by whole packet periods, older than the packet before the
    // backlog): the read times stand then.
    bool fromOwnClock = false;
    std::vector<int64_t> stampMicroseconds;
    // Packets the unit's times show missing between those read (lost to a
    // full serial buffer).
    uint32_t lost = 0;
    // How long after it was sampled the oldest packet was read.
    double lateSeconds = 0;
};

// packets: in the order read, the newest last. periodMilliseconds: the
// unit's packet period as seen before the backlog (0 when not known).
// previous: the packet read before the backlog, or null.
BacklogStamping StampBacklog(const std::vector<BacklogPacket>& packets, uint32_t periodMilliseconds,
                             const BacklogPacket* previous);

#endif
