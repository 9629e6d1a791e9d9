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
#include "SampleHold.h"
#include "mutex.h"
#include "threads.h"

class NAV440;
class PtoConnection;

// Produces the system's data: per sample one record, from a NAV440
// navigation packet, the control thread's hotel values, the PTO box's reply
// and the active controller's state; or a canned test record ten times a
// second. A real record waits in a small holding area until its PTO reply
// (or its absence) and its stamp are final, and enters the broadcast
// thread's queue in sample order. The console starts, pauses and ends it;
// every way of ending or pausing commits the held records first, and the
// end queues the command that closes the data file.
class AcquisitionThread : public Thread {
public:
    AcquisitionThread(BroadcastThread& broadcaster, LabjackThread& labjack, bool logBuoyData,
                      const char* serialPort, bool realData);
    ~AcquisitionThread() override;

    void StartLogging();
    void StopLogging();
    void CancelLogging();
    bool Logging();
    // Commits the held records (PTO data absent where a reply is awaited),
    // then queues the Shutdown command. Safe from any thread: it never lands
    // in the middle of a sample's allocate/commit cycle.
    void CloseLog();

    // For the service watch: one beat per turn of the sampling loop, and the
    // PTO box as the last sample found it.
    const Heartbeat& Turns() const { return _turns; }
    PtoBoxState PtoBox() const { return _ptoBox; }

protected:
    void* Run(void* parameter) override;

private:
    void sampleWhileLogging(NAV440& nav, PtoConnection& pto);
    void realSample(NAV440& nav, PtoConnection& pto);
    void cannedSample();
    // Until the NAV440 has bytes or nothing is held: takes PTO replies and
    // commits what the holding area lets go, sleeping in between. True when
    // the bytes were there without a wait.
    bool awaitPacket(NAV440& nav, PtoConnection& pto);
    void collectReply(PtoConnection& pto);
    // Commits the records the holding area lets go (every one when all).
    void releaseHeld(bool all);
    void holdSample(PtoConnection& pto, const LogEntryRep& record, int64_t readMicroseconds, double readSeconds,
                    bool awaitingReply, bool behind);
    // True when the next packet is a NavigationData1 packet with a 42-byte
    // payload, which is then in payload.
    bool acceptPacket(NAV440& nav, char (&payload)[255]);
    // Asks the box for this sample's reply; true when the record is to
    // wait for it.
    bool get_PTO_Data(PtoConnection& pto, PTO_ControllerData& ptoData);
    void logRealData(LogEntryRep& record);
    void logCannedData(QueueEntry& inQ);
    void commit(QueueEntry& inQ);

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
    // Held from taking a queue slot to committing it, around every use of
    // the holding area and the sequence counter, and by CloseLog, so a
    // Shutdown queued by another thread never takes a slot being filled and
    // comes after every held record.
    Mutex _producer;
    SampleHold _hold;
    uint64_t _seqNum;
    Heartbeat _turns;
    std::atomic<PtoBoxState> _ptoBox{PtoBoxState::NotAsked};
};

#endif
