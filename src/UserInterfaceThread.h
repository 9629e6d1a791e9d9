#ifndef LOGGER_USERINTERFACETHREAD_H
#define LOGGER_USERINTERFACETHREAD_H

#include <cstdint>

#include "AcquisitionThread.h"
#include "BroadcastThread.h"
#include "LabjackThread.h"
#include "threads.h"

// The operator console.
class UserInterfaceThread : public Thread {
public:
    UserInterfaceThread(uint16_t userInterfacePort, AcquisitionThread& at, BroadcastThread& bt, LabjackThread& lt,
                        bool logBuoyData, bool logOnStart, bool realData, const char* gpsPath);

protected:
    void* Run(void* parameter) override;

private:
    uint16_t _telnetPort;
    AcquisitionThread& _acquisitionThread;
    BroadcastThread& _broadcastThread;
    LabjackThread& _labjack;
    bool _ImOnTheSurface;
    bool _GoManGo;
    bool _realData;
    const char* _pathToGPS;
};

#endif
