#ifndef LOGGER_SERVICEWATCH_H
#define LOGGER_SERVICEWATCH_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "AcquisitionThread.h"
#include "BroadcastThread.h"
#include "DiskForecast.h"
#include "LabjackThread.h"
#include "threads.h"

class ServiceNotifier;

// Keeps the service manager informed while the logger runs under one: READY
// once the workers run, a STATUS line every few seconds, and the watchdog's
// ping at half the interval it asks for, but only while every worker makes
// progress. A worker that stops turning therefore stops the pings, and the
// manager restarts the logger. Progress means: the sampling loop turns
// (waiting for a silent or lost device still turns it; a paused or ended
// logging needs no turns), the recording thread takes entries whenever the
// queue holds some, and the control loop cycles.
class ServiceWatch : public Thread {
public:
    // How long a worker may go without a turn before it counts as hung:
    // longer than any wait the loops are built to make for a device.
    static constexpr std::chrono::seconds StallLimit{5};
    static constexpr std::chrono::seconds StatusPeriod{3};

    ServiceWatch(AcquisitionThread& sampler, BroadcastThread& recorder, LabjackThread& control, bool logBuoyData,
                 bool realData);

    // Starts the watch when a service manager listens (NOTIFY_SOCKET); else
    // does nothing. Called by main once the workers run.
    void StartIfManaged();

    // The status line also tells the free space of the data directory's
    // disk and the days it lasts at the current rate (and warns when low).
    // Called by main before the watch starts.
    void ForecastDisk(const std::string& dataDirectory);

    // The logger is ending: STOPPING=1 once, then no more pings or status.
    static void Stopping();

protected:
    void* Run(void* parameter) override;

private:
    typedef std::chrono::steady_clock Clock;

    struct Worker {
        const char* name;
        uint32_t beats;
        Clock::time_point lastTurn;
        bool stalled;
    };

    // Updates each worker's last turn; true when every one makes progress.
    bool look(Clock::time_point now);
    void judge(Worker& worker, uint32_t beats, bool needsTurns, Clock::time_point now);
    std::string status(Clock::time_point now);

    AcquisitionThread& _sampler;
    BroadcastThread& _recorder;
    LabjackThread& _control;
    const bool _logBuoyData;
    const bool _realData;
    const ServiceNotifier& _notifier;
    const uint64_t _watchdogMicroseconds;
    Worker _sampling;
    Worker _recording;
    Worker _controlLoop;
    // For the rates of the status line.
    Clock::time_point _lastStatus;
    uint32_t _recordsAtLastStatus;
    uint32_t _cyclesAtLastStatus;
    std::unique_ptr<DiskForecast> _disk;
    uint64_t _bytesWritten = 0;  // 64 bits: the record count wraps within a season or two
};

#endif
