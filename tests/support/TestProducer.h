#ifndef TESTS_TESTPRODUCER_H
#define TESTS_TESTPRODUCER_H

#include <cstdint>

#include "BroadcastThread.h"
#include "Messages.h"

// Stands in for the acquisition thread: queues entries into a broadcast
// thread the way a producer does, slot by slot.
class TestProducer {
public:
    explicit TestProducer(BroadcastThread& thread) : _thread(thread) {}

    void Write(const LogEntryRep& record) { queue(WriteToLog, record); }
    // A command entry; its record part is filled so that leaking it would show.
    void Command(BroadcastThreadCommands command) { queue(command, TestRecord(0xC0C0C0C0ull)); }

    // A record whose every byte depends on the sequence number, so that a
    // lost, repeated, reordered or altered record is caught.
    static LogEntryRep TestRecord(uint64_t sequence);

private:
    void queue(BroadcastThreadCommands command, const LogEntryRep& record);

    BroadcastThread& _thread;
};

#endif
