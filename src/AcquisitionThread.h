#ifndef LOGGER_ACQUISITIONTHREAD_H
#define LOGGER_ACQUISITIONTHREAD_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "BroadcastThread.h"
#include "Event.h"
#include "LabjackThread.h"
#include "Messages.h"
#include "Progress.h"
#include "mutex.h"
#include "threads.h"

class NAV440;
class PtoConnection;

// Produces the system's data: per sample one record built in a slot of the
// broadcast thread's queue, from a NAV440 navigation packet, the control
// thread's hotel values, the PTO box's reply and the active controller's
// state; or a canned test record ten times a second. The console starts,
// pauses and ends it; when it ends it queues the command that closes the
// data file.
class AcquisitionThread : public Thread {
public:
    AcquisitionThread(BroadcastThread& broadcaster, LabjackThread& labjack, bool logBuoyData,
                      const char* serialPort, bool realData);
    ~AcquisitionThread() override;

    void StartLogging();
    void StopLogging();
    void CancelLogging();
    bool Logging();
    // Queues the Shutdown command. Safe from any thread: it never lands in
    // the middle of a sample's allocate/commit cycle.
    void CloseLog();

    // For the service watch: one beat per turn of the sampling loop, and the
    // PTO box as the last sample found it.
    const Heartbeat& Turns() const { return _turns; }
    PtoBoxState PtoBox() const { return _ptoBox; }

protected:
    void* Run(void* parameter) override;

private:
    void sampleWhileLogging(NAV440& nav, PtoConnection& pto, uint64_t& seqNum);
    void realSample(NAV440& nav, PtoConnection& pto, uint64_t& seqNum);
    void cannedSample(uint64_t& seqNum);
    // True when the next packet is a NavigationData1 packet with a 42-byte
    // payload, which is then in payload.
    bool acceptPacket(NAV440& nav, char (&payload)[255]);
    void get_PTO_Data(PtoConnection& pto, PTO_ControllerData& ptoData);
    void logRealData(QueueEntry& inQ);
    void logCannedData(QueueEntry& inQ);
    void commit(QueueEntry& inQ, uint64_t& seqNum);

    BroadcastThread& _broadcaster;
    LabjackThread& _labjack;
    Event _logging;
    std::atomic<bool> _running;
    const char* _serialPort;
    bool _logBuoyData;
    double _rawBatteryVoltage, _rawBatteryCurrent, _rawRectifiedVoltage, _rawRectifiedCurrent, _rawConvertedCurrent;
    double _batteryCurrent, _batteryVoltage, _rectifiedVoltage, _rectifiedCurrent, _convertedCurrent;
    bool _PTO_PowerEnabled;
    bool _realData;
    // Held from taking a queue slot to committing it, and by CloseLog, so a
    // Shutdown queued by another thread never takes a slot being filled.
    Mutex _producer;
    Heartbeat _turns;
    std::atomic<PtoBoxState> _ptoBox{PtoBoxState::NotAsked};
};

#endif
