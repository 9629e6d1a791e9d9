#ifndef LOGGER_BROADCASTTHREAD_H
#define LOGGER_BROADCASTTHREAD_H

#include <cstdint>

#include "CircularFifo.h"
#include "Messages.h"
#include "threads.h"

// Consumer of the record queue and the only writer of data files.
class BroadcastThread : public Thread {
public:
    BroadcastThread(const char* destAddress, uint16_t destPort, const char* pathToLog, uint32_t logFileSize,
                    bool logBuoyData);

    QueueEntry& AllocateLogEntry() { return _logBuffer.AddressOfTail(); }
    void CommitLogEntry() { _logBuffer.IncrementTail(); }
    uint32_t Queued() { return _logBuffer.ElementsInQueue(); }

protected:
    void* Run(void* parameter) override;

private:
    CircularFifo<QueueEntryRep, 10240> _logBuffer;
    const char* _destAddress;
    uint16_t _destPort;
    const char* _pathToLog;
    uint32_t _logFileSize;
    bool _logBuoyData;
};

#endif
