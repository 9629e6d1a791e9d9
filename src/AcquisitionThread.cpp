#include "AcquisitionThread.h"

// The sampling itself is not here yet; until it is, the device settings are
// not kept.
AcquisitionThread::AcquisitionThread(BroadcastThread& broadcaster, LabjackThread&, bool, const char*, bool)
    : _broadcaster(broadcaster), _logging(false), _running(false) {}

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
