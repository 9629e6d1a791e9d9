/*
 * Builds records with a sequence-dependent byte pattern and pushes entries through the broadcast
 * thread's allocate, fill and commit steps.
 */
#include "TestProducer.h"

#include <cstring>

LogEntryRep TestProducer::TestRecord(uint64_t sequence) {
    LogEntryRep record;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&record);
    // For sequence 1, byte k is 32 + 7k modulo 256; sequenceNumber then overwrites its own bytes.
    for (size_t k = 0; k < sizeof record; ++k) bytes[k] = static_cast<unsigned char>(sequence * 31 + k * 7 + 1);
    record.sequenceNumber = sequence;
    return record;
}

void TestProducer::queue(BroadcastThreadCommands command, const LogEntryRep& record) {
    QueueEntry& slot = _thread.AllocateLogEntry();
    slot.Command = command;
    std::memcpy(static_cast<void*>(&slot.LogData), &record, sizeof record);
    _thread.CommitLogEntry();
}
