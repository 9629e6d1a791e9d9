#ifndef LOGGER_BROADCASTTHREAD_H
#define LOGGER_BROADCASTTHREAD_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "CircularFifo.h"
#include "Event.h"
#include "Log.h"
#include "Messages.h"
#include "Progress.h"
#include "UDP_Socket.h"
#include "mutex.h"
#include "threads.h"

// Consumer of the record queue and the only writer of data files. Each record
// goes out as one datagram while broadcasting is on, then into the current
// data file, in the order the producers committed them.
class BroadcastThread : public Thread {
public:
    // Bounds on what a crash or a power cut can take: a queued record reaches
    // the kernel within MaxWriteOutDelay (sooner whenever the queue runs
    // empty), and the data file reaches the disk within MaxSyncDelay, which
    // is also how soon a removed data file is noticed.
    static constexpr std::chrono::milliseconds MaxWriteOutDelay{200};
    static constexpr std::chrono::milliseconds MaxSyncDelay{2000};
    // While records flow the thread wakes once a period and takes all that
    // came, so the buoy's computer pays one wake-up, one datagram call and
    // one file write per period instead of per record; the first record after
    // a quiet spell wakes it at once. This is also the most a datagram waits.
    static constexpr std::chrono::milliseconds BatchPeriod{50};
    // A queue this full wakes the thread before its period is over.
    static constexpr uint32_t BatchHighWater = 2048;

    // The two texts must outlive the thread. Nothing is opened here.
    BroadcastThread(const char* destAddress, uint16_t destPort, const char* pathToLog, uint32_t logFileSize,
                    bool logBuoyData);
    ~BroadcastThread() override = default;

    // Opens the data directory's Log (marker, new run, first data file)
    // before the thread starts, so a start that cannot log fails at once
    // and leaves nothing behind; throws the Log's message. Without it the
    // thread opens the Log itself when it starts.
    void OpenLog();

    QueueEntry& AllocateLogEntry() { return _logBuffer.AddressOfTail(); }
    void CommitLogEntry() { _logBuffer.IncrementTail(); }
    uint32_t Queued() { return _logBuffer.ElementsInQueue(); }

    // Waits until the thread has handled its Shutdown entry and closed its
    // data file. Any thread may call it; Wait joins and is main's alone.
    void WaitForEnd() { _ended.Wait(); }

    void Enable_UDP_Broadcast();
    void Disable_UDP_Broadcast();
    bool IsBroadcasting();

    // For the service watch: one beat per queue entry handled.
    const RecordingProgress& Progress() const { return _progress; }

protected:
    // Ends after a Shutdown entry. A failure of the data files ends the
    // process with status 1: a logger that no longer records must not go on.
    void* Run(void* parameter) override;

private:
    friend class BroadcastThreadProbe;  // lets the tests reach the diagnostic dump

    struct Deadlines;
    // The recording loop: await a batch, store it, until the Shutdown entry.
    void record();
    // Waits for queued entries until the batch or sync deadline; 0 after a
    // quiet period, in which the data file was synced.
    uint32_t awaitBatch(Deadlines& due, Log& log);
    // Broadcasts and stores the batch, keeping the write-out and sync bounds.
    void storeBatch(uint32_t queued, Deadlines& due, UDP_Socket& socket, Log& log);
    // Sends the datagrams of the records queued from offset on, up to the
    // next entry that is not a record or limit entries; how many it covered.
    uint32_t broadcastRecords(UDP_Socket& socket, uint32_t offset, uint32_t limit);
    void handle(const QueueEntry& entry, Log& log);
    void broadcast(UDP_Socket& socket, const void* data, uint32_t length);
    void sendFailed(const SocketException& failure);
    void sendSucceeded();
    static constexpr uint32_t MaxDatagramsPerBurst = 64;
    void setBroadcasting(bool on);
    [[noreturn]] static void stopRecording(const std::string& failure, const std::string& roomNote);
    // Text dump of one record on standard output, for diagnosis.
    void printTestData(const LogEntryRep& record);

    CircularFifo<QueueEntryRep, 10240> _logBuffer;
    Mutex _exclusiveAccess;
    bool _logging;
    const char* _destAddress;
    uint16_t _destPort;
    const char* _pathToLog;
    uint32_t _logFileSize;
    bool _logBuoyData;
    // Written under _exclusiveAccess, read by the run loop without it.
    std::atomic<bool> _broadcastBuoyData;
    // Inside a streak of failed sends; touched by the run loop only.
    bool _sendFailing;
    Event _ended;
    RecordingProgress _progress;
    // Opened by OpenLog before the thread starts; the thread takes it over.
    std::unique_ptr<Log> _openedLog;
};

#endif
