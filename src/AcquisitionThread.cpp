#include "AcquisitionThread.h"

AcquisitionThread::AcquisitionThread(BroadcastThread& broadcaster, LabjackThread& labjack, bool logBuoyData,
                                     const char* serialPort, bool realData)
    : _broadcaster(broadcaster), _labjack(labjack), _logging(false), _running(false), _serialPort(serialPort),
      _logBuoyData(logBuoyData), _realData(realData) {}

void AcquisitionThread::StartLogging() {
    _running = true;
    _logging.Signal();
}

void AcquisitionThread::StopLogging() { _logging.Reset(); }

void AcquisitionThread::CancelLogging() {
    _running = false;
    _logging.Signal();
}

bool AcquisitionThread::Logging() { return _logging.Test() && _running; }

void AcquisitionThread::CloseLog() {
    QueueEntry& entry = _broadcaster.AllocateLogEntry();
    entry.Command = Shutdown;
    _broadcaster.CommitLogEntry();
}

void* AcquisitionThread::Run(void*) {
    do {
        _logging.Wait();
    } while (_running);
    CloseLog();
    return nullptr;
}
