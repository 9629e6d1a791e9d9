#include "UserInterfaceThread.h"

UserInterfaceThread::UserInterfaceThread(uint16_t userInterfacePort, AcquisitionThread& at, BroadcastThread& bt,
                                         LabjackThread& lt, bool logBuoyData, bool logOnStart, bool realData,
                                         const char* gpsPath)
    : _telnetPort(userInterfacePort), _acquisitionThread(at), _broadcastThread(bt), _labjack(lt),
      _ImOnTheSurface(logBuoyData), _GoManGo(logOnStart), _realData(realData), _pathToGPS(gpsPath) {}

// Until the console exists the logger ends at once: logging is cancelled,
// which closes the record queue and lets the program shut down in order.
void* UserInterfaceThread::Run(void*) {
    if (_GoManGo) _acquisitionThread.StartLogging();
    _acquisitionThread.CancelLogging();
    return nullptr;
}
