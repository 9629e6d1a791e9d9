/*
 * Holds records in a ring until they get time stamps and, for at most one of them, a PTO reply.
 * Add appends records. Records read close together form a group, which closes when a record comes
 * too long after the newest one (unless the caller waited for it) or when GiveUp is called.
 * Closing a group stamps it: a group of BacklogPackets or more is stamped by StampBacklog from the
 * unit's time of week, a smaller one with its own read times. The unit's period is learnt from
 * groups of one packet, and pop removes the oldest entry.
 */
#include "SampleHold.h"

#include <cstdio>

#include "BacklogStamps.h"

SampleHold::SampleHold(size_t capacity)
    : _entries(capacity), _head(0), _count(0), _groupSize(0), _awaiting(NoIndex), _previousRead(0),
      _havePrevious(false), _previousTimeOfWeek(0), _periodMs(0) {}

std::string SampleHold::Add(const LogEntryRep& record, int64_t readMicroseconds, double readSeconds,
                            uint32_t timeOfWeek, bool awaitingReply, bool waited) {
    std::string line;
    // The gap is measured from the newest held record; a record the caller waited for never splits
    // a group.
    if (_groupSize > 0 && !waited && readSeconds - _entries[index(_count - 1)].readSeconds >= BacklogGapSeconds)
        line = CloseGroup();
    const size_t at = index(_count);
    Entry& entry = _entries[at];
    entry.record = record;
    entry.readMicroseconds = readMicroseconds;
    entry.readSeconds = readSeconds;
    entry.timeOfWeek = timeOfWeek;
    entry.open = true;
    ++_count;
    ++_groupSize;
    // Only one slot is awaited; a later awaiting record replaces the mark.
    if (awaitingReply) _awaiting = at;
    return line;
}

std::string SampleHold::GiveUp() {
    // The awaited record gets an empty reply before its group is stamped.
    if (Awaiting()) Answer(nullptr);
    return CloseGroup();
}

void SampleHold::Answer(const PTO_ControllerData* reply) {
    if (_awaiting == NoIndex) return;
    PTO_ControllerData& field = _entries[_awaiting].record.PTO;
    if (reply != nullptr) {
        field = *reply;
        // The records sampled since carry no reply of their own: their
        // piston direction is the one this reply gives, as it would have
        // been had the reply come at once.
        const size_t awaited = (_awaiting + _entries.size() - _head) % _entries.size();
        for (size_t k = awaited + 1; k < _count; ++k) _entries[index(k)].record.PTO.ShuntRelay = reply->ShuntRelay;
    } else {
        // Without a reply, the piston direction stored at assembly is kept and every other PTO
        // value is zeroed.
        const BigEndian<unsigned short> direction = field.ShuntRelay;
        field = PTO_ControllerData();
        field.ShuntRelay = direction;
    }
    _awaiting = NoIndex;
}

double SampleHold::GroupDeadline() const {
    if (_groupSize == 0) return -1;
    // Newest read time plus the gap, or -1 when no group is open.
    return _entries[index(_count - 1)].readSeconds + BacklogGapSeconds;
}

std::string SampleHold::CloseGroup() {
    if (_groupSize == 0) return "";
    const size_t first = _count - _groupSize;
    std::string line;
    if (_groupSize >= BacklogPackets) {
        std::vector<BacklogPacket> packets;
        for (size_t k = first; k < _count; ++k)
            packets.push_back({_entries[index(k)].readMicroseconds, _entries[index(k)].timeOfWeek});
        const BacklogPacket previous{_previousRead, _previousTimeOfWeek};
        // The last packet of the previous closing, when there is one, is passed to StampBacklog as
        // an anchor.
        const BacklogStamping stamping = StampBacklog(packets, _periodMs, _havePrevious ? &previous : nullptr);
        for (size_t k = first; k < _count; ++k) stamp(_entries[index(k)], stamping.stampMicroseconds[k - first]);
        // A machine under load falls a few packets behind now and then:
        // stamped all the same, but only a real stall is worth a line.
        if (stamping.fromOwnClock && stamping.lateSeconds >= ReportedLateSeconds) {
            char text[160];
            (void)std::snprintf(text, sizeof text,
                                "NAV440 backlog: %zu packets read %.1f s late after a stall; stamped from their own "
                                "clock",
                                _groupSize, stamping.lateSeconds);
            line = text;
            if (stamping.lost > 0) line += "; " + std::to_string(stamping.lost) + " packets lost to a full serial buffer";
        }
    } else {
        // A small group keeps its read times as stamps.
        for (size_t k = first; k < _count; ++k) stamp(_entries[index(k)], _entries[index(k)].readMicroseconds);
    }
    // The unit's period, from packets read at its own pace.
    const Entry& last = _entries[index(_count - 1)];
    if (_groupSize == 1 && _havePrevious) {
        // The step is accepted as the period only if it lies between 1 and 1000 ms and the time of
        // week is valid.
        const uint32_t step = TimeOfWeekAdvance(_previousTimeOfWeek, last.timeOfWeek);
        if (step > 0 && step <= 1000 && last.timeOfWeek < MillisecondsPerWeek) _periodMs = step;
    }
    _previousRead = last.readMicroseconds;
    _previousTimeOfWeek = last.timeOfWeek;
    _havePrevious = true;
    _groupSize = 0;
    return line;
}

void SampleHold::stamp(Entry& entry, int64_t microseconds) {
    // Floor division, so the microsecond part is never negative: -1500000 gives seconds -2 and
    // microseconds 500000.
    const int64_t seconds = microseconds >= 0 ? microseconds / 1000000 : -((-microseconds + 999999) / 1000000);
    entry.record.Epoch = TimeStamp(static_cast<int32_t>(seconds), static_cast<int32_t>(microseconds - seconds * 1000000));
    entry.open = false;
}

void SampleHold::pop() {
    // Popping the awaited slot drops the mark, so a later Answer cannot write into a reused slot.
    if (_head == _awaiting) _awaiting = NoIndex;
    _head = (_head + 1) % _entries.size();
    --_count;
    // Keeps _count - _groupSize, the group's first position, from going negative.
    if (_groupSize > _count) _groupSize = _count;
}
