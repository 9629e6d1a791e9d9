#ifndef LOGGER_SAMPLEHOLD_H
#define LOGGER_SAMPLEHOLD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Messages.h"

// The sampling side's holding area: finished records wait here, in sample
// order, until nothing about them can change any more, and leave in that
// order. A record waits while
// - its PTO request is outstanding (the reply, or its absence, comes later),
// - its NAV440 packet may still turn out to be part of a backlog: until the
//   next packet is read at least BacklogGapSeconds later without having
//   waited on the line already, or the caller closes the group because
//   nothing waits on the line, its stamp is not final.
// No thread, no device, no clock: the acquisition thread hands in the times
// and holds its producer lock around every call.
class SampleHold {
public:
    // Packets read closer together than this came from a backlog.
    static constexpr double BacklogGapSeconds = 0.002;
    // A backlog is this many packets read in a row or more.
    static constexpr size_t BacklogPackets = 3;
    // A backlog read this late is reported.
    static constexpr double ReportedLateSeconds = 0.1;

    explicit SampleHold(size_t capacity = 1024);

    // A sample just read: its record (Epoch and sequence number still
    // unset), when its packet was read (host time in microseconds, and on a
    // monotonic clock in seconds), its timeITOW, whether it awaits a PTO
    // reply, and whether its bytes waited on the line before the reader came
    // (the reader is behind: however long the reader was held up between
    // two such packets, they belong to one backlog). Returns the backlog line
    // when a backlog ended with it, else "".
    std::string Add(const LogEntryRep& record, int64_t readMicroseconds, double readSeconds, uint32_t timeOfWeek,
                    bool awaitingReply, bool waited = false);
    // The awaiting record's reply, piston direction included, which the
    // records held after it take too; null stores it as absent and keeps
    // the direction the record has.
    void Answer(const PTO_ControllerData* reply);
    bool Awaiting() const { return _awaiting != NoIndex; }
    // Makes the open packets' stamps final; the backlog line or "".
    std::string CloseGroup();
    // When the open group closes by itself (monotonic seconds); a negative
    // number when no group is open.
    double GroupDeadline() const;

    size_t Size() const { return _count; }
    // A full area takes no record: GiveUp, then Release, make room.
    bool Full() const { return _count == _entries.size(); }
    // Stops waiting: the awaited reply absent, the open stamps final (the
    // backlog line or "").
    std::string GiveUp();

    // Hands every record that can no longer change, oldest first, to
    // commit(LogEntryRep&), with its final Epoch.
    template <class Commit>
    void Release(Commit commit) {
        while (_count > 0 && ready(_head)) {
            commit(_entries[_head].record);
            pop();
        }
    }

    // Every held record, with PTO data absent where its reply is awaited;
    // the backlog line, if any, goes to line.
    template <class Commit>
    void ReleaseAll(Commit commit, std::string& line) {
        line = GiveUp();
        Release(commit);
    }

private:
    static constexpr size_t NoIndex = static_cast<size_t>(-1);

    struct Entry {
        LogEntryRep record;
        int64_t readMicroseconds;
        double readSeconds;
        uint32_t timeOfWeek;
        bool open;
    };

    size_t index(size_t position) const { return (_head + position) % _entries.size(); }
    bool ready(size_t at) const { return !_entries[at].open && at != _awaiting; }
    void pop();
    void stamp(Entry& entry, int64_t microseconds);

    std::vector<Entry> _entries;
    size_t _head;
    size_t _count;
    // The open group: the newest _groupSize entries.
    size_t _groupSize;
    size_t _awaiting;
    // The packet before the open group, and the unit's period as seen at
    // the normal pace.
    int64_t _previousRead;
    bool _havePrevious;
    uint32_t _previousTimeOfWeek;
    uint32_t _periodMs;
};

#endif
