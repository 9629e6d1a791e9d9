#ifndef LOGGER_ACQUISITIONTHREAD_H
#define LOGGER_ACQUISITIONTHREAD_H

#include <atomic>

#include "BroadcastThread.h"
#include "Event.h"
#include "LabjackThread.h"
#include "threads.h"

// Builds one record per sample in the broadcast thread's queue.
class AcquisitionThread : public Thread {
public:
    AcquisitionThread(BroadcastThread& broadcaster, LabjackThread& labjack, bool logBuoyData,
                      const char* serialPort, bool realData);

    void StartLogging();
    void StopLogging();
    void CancelLogging();
    bool Logging();
    void CloseLog();

protected:
    void* Run(void* parameter) override;

private:
    BroadcastThread& _broadcaster;
    Event _logging;
    std::atomic<bool> _running;
};

#endif
