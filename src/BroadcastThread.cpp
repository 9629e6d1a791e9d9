#include "BroadcastThread.h"

BroadcastThread::BroadcastThread(const char* destAddress, uint16_t destPort, const char* pathToLog,
                                 uint32_t logFileSize, bool logBuoyData)
    : _destAddress(destAddress), _destPort(destPort), _pathToLog(pathToLog), _logFileSize(logFileSize),
      _logBuoyData(logBuoyData) {}

void* BroadcastThread::Run(void*) {
    QueueEntry entry;
    do {
        _logBuffer.Pop(entry);
    } while (entry.Command != Shutdown);
    return nullptr;
}
