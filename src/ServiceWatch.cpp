/*
 * Runs the thread that tells the service manager the logger is ready, pings its watchdog while the
 * sampling loop, recording thread and control loop all advance, and sends a status line every
 * StatusPeriod. Each pass of Run reads the workers' beat counters through look and judge, which
 * turn a counter left unchanged past StallLimit into a stalled flag and one journal line. status
 * derives record and cycle rates from counters saved at the previous status. Every send happens
 * under one lock that also checks the stopping flag, so once Stopping has sent STOPPING=1 no
 * READY, ping or status follows it.
 */
#include "ServiceWatch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "JournalPriority.h"
#include "ConsoleStop.h"
#include "ServiceNotifier.h"
#include "mutex.h"

namespace {

// Set only by Stopping; exchange lets STOPPING=1 go out once, even when Stopping is called from
// several threads.
std::atomic<bool> stopping(false);

// Held while a message is sent, so the "stopping" status is the last one:
// no status line of the watch overtakes it. Never destroyed: the watch is
// stopped without a join and may still hold it while main returns.
Mutex& sendingLock() {
    static Mutex& lock = *new Mutex;
    return lock;
}

// The watch looks this often, or four times per ping for a short interval.
const std::chrono::milliseconds LongestTick(250);

// Rate since the last status: 30 records over 3 s gives 10.0. A zero elapsed time gives 0 instead
// of a division by zero.
double perSecond(uint32_t count, std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return seconds > 0 ? count / seconds : 0.0;
}

std::string fixed1(double value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Zero-padded to width: run 42 at width 5 becomes "00042".
std::string padded(uint32_t value, int width) {
    char text[16];
    (void)std::snprintf(text, sizeof text, "%0*u", width, value);
    return text;
}

}  // namespace

ServiceWatch::ServiceWatch(AcquisitionThread& sampler, BroadcastThread& recorder, LabjackThread& control,
                           bool logBuoyData, bool realData)
    : _sampler(sampler),
      _recorder(recorder),
      _control(control),
      _logBuoyData(logBuoyData),
      _realData(realData),
      _notifier(ServiceNotifier::ForThisProcess()),
      // NOLINTNEXTLINE(concurrency-mt-unsafe): main reads it before the watch runs
      _watchdogMicroseconds(WatchdogIntervalMicroseconds(std::getenv("WATCHDOG_USEC"), std::getenv("WATCHDOG_PID"))),
      _sampling{"sampling loop", 0, Clock::time_point(), false},
      _recording{"recording thread", 0, Clock::time_point(), false},
      _controlLoop{"control loop", 0, Clock::time_point(), false},
      _recordsAtLastStatus(0),
      _cyclesAtLastStatus(0) {}

// A bad socket name is reported even though no socket results; the thread starts only when a
// socket exists.
void ServiceWatch::StartIfManaged() {
    if (!_notifier.Problem().empty()) Report(Priority::Warning, "Service manager not told: " + _notifier.Problem());
    if (_notifier.Enabled()) Start(nullptr);
}

void ServiceWatch::ForecastDisk(const std::string& dataDirectory) {
    _disk = std::make_unique<DiskForecast>(dataDirectory);
}

void ServiceWatch::Stopping() {
    MutexLock hold(sendingLock());
    if (!stopping.exchange(true)) ServiceNotifier::ForThisProcess().Send("STOPPING=1\nSTATUS=stopping");
}

void* ServiceWatch::Run(void*) {
    // Pings at half the asked interval. WATCHDOG_USEC 20000000 gives a 10 s ping period, whose
    // quarter (2.5 s) exceeds 250 ms, so the tick stays 250 ms. An interval of 2000 gives a 1 ms
    // period, whose quarter (250 µs) is raised to the 1 ms floor.
    const Clock::duration pingPeriod = std::chrono::microseconds(_watchdogMicroseconds / 2);
    Clock::duration tick = LongestTick;
    if (_watchdogMicroseconds > 0) tick = std::min(tick, std::max<Clock::duration>(pingPeriod / 4, std::chrono::milliseconds(1)));

    const Clock::time_point start = Clock::now();
    // Every worker starts as just turned, so none can count as stalled within the first
    // StallLimit.
    for (Worker* w : {&_sampling, &_recording, &_controlLoop}) w->lastTurn = start;
    _lastStatus = start;
    // These counters are the baseline, so the first status rates cover only the time since start.
    _recordsAtLastStatus = _recorder.Progress().Records();
    _cyclesAtLastStatus = _control.Cycles().Beats();
    {
        MutexLock hold(sendingLock());
        // Checked under the lock so READY can never follow STOPPING=1.
        if (!stopping) _notifier.Send("READY=1\nSTATUS=" + status(start));
    }
    Clock::time_point nextPing = start;
    Clock::time_point nextStatus = start + StatusPeriod;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool healthy = look(now);
        {
            MutexLock hold(sendingLock());
            if (!stopping) {
                // An unhealthy look withholds the ping, so the manager's watchdog runs out, while
                // status lines still go out.
                if (_watchdogMicroseconds > 0 && healthy && now >= nextPing) {
                    _notifier.Send("WATCHDOG=1");
                    nextPing = now + pingPeriod;
                }
                if (now >= nextStatus) {
                    _notifier.Send("STATUS=" + status(now));
                    nextStatus = now + StatusPeriod;
                }
            }
        }
        // The loop has no exit of its own; cancellation is tested after each sleep.
        Thread::Sleep(std::chrono::duration<double>(tick).count());
        TestCancel();
    }
}

bool ServiceWatch::look(Clock::time_point now) {
    // Idle is not hung: a paused sampler and an empty queue need no turns.
    judge(_sampling, _sampler.Turns().Beats(), _sampler.Logging(), now);
    judge(_recording, _recorder.Progress().Entries().Beats(), _recorder.Queued() > 0, now);
    judge(_controlLoop, _control.Cycles().Beats(), true, now);
    return !_sampling.stalled && !_recording.stalled && !_controlLoop.stalled;
}

// Each change is reported once, so a hang shows in the journal with its
// worker's name, and so does a recovery.
void ServiceWatch::judge(Worker& worker, uint32_t beats, bool needsTurns, Clock::time_point now) {
    // A changed counter, or a worker that needs no turns, resets its clock. For example, an empty
    // queue keeps the recording thread's lastTurn at now.
    if (beats != worker.beats || !needsTurns) worker.lastTurn = now;
    worker.beats = beats;
    // Stalled only when strictly more than StallLimit has passed since the counter last changed.
    const bool stalled = now - worker.lastTurn > StallLimit;
    if (stalled && !worker.stalled)
        Report(Priority::Error, "Service watch: the " + std::string(worker.name) + " has made no progress for " +
                                    std::to_string(StallLimit.count()) + " s; watchdog pings stopped");
    if (!stalled && worker.stalled) Report(Priority::Notice, "Service watch: the " + std::string(worker.name) + " runs again");
    worker.stalled = stalled;
}

std::string ServiceWatch::status(Clock::time_point now) {
    const RecordingProgress& recording = _recorder.Progress();
    const uint32_t records = recording.Records();
    const uint32_t cycles = _control.Cycles().Beats();
    const Clock::duration elapsed = now - _lastStatus;
    // Unsigned subtraction survives a counter wrap: 5 minus 4294967295 is 6 as uint32_t.
    const double recordRate = perSecond(records - _recordsAtLastStatus, elapsed);
    const double cycleRate = perSecond(cycles - _cyclesAtLastStatus, elapsed);
    _lastStatus = now;
    // Written bytes are estimated as records times the record size, summed in 64 bits for the disk
    // forecast.
    _bytesWritten += static_cast<uint64_t>(records - _recordsAtLastStatus) * sizeof(LogEntryRep);
    _recordsAtLastStatus = records;
    _cyclesAtLastStatus = cycles;

    const bool logging = _sampler.Logging();
    const std::string stoppedBy = ConsoleStop::StatusText();
    // When not logging, the console's stop text, if any, says why; otherwise the line says logging
    // has not started yet.
    std::string line = logging ? "logging" : stoppedBy.empty() ? "waiting for the start of logging" : stoppedBy;
    line += ", " + fixed1(recordRate) + " records/s";
    if (records > 0) line += ", run " + padded(recording.Run(), 5) + " file " + padded(recording.File(), 6);
    if (!_realData)
        line += "; NAV440 not read (bogus data)";
    else if (!logging)
        line += "; NAV440 not read while waiting";
    else
        line += recordRate > 0 ? "; NAV440 packets arriving" : "; no NAV440 packets";
    // Canned records ask no box.
    if (_logBuoyData && _realData) {
        switch (_sampler.PtoBox()) {
            case PtoBoxState::NotAsked: line += "; PTO box not asked yet"; break;
            case PtoBoxState::Answering: line += "; PTO box answering"; break;
            case PtoBoxState::Silent: line += "; PTO box not answering"; break;
            case PtoBoxState::PoweredOff: line += "; PTO box powered off"; break;
        }
    }
    line += "; control loop " + fixed1(cycleRate) + " cycles/s";
    if (_disk) line += "; " + _disk->Look(_bytesWritten, now);
    std::string stalled;
    for (const Worker* w : {&_sampling, &_recording, &_controlLoop})
        if (w->stalled) stalled += std::string(stalled.empty() ? "" : ", ") + w->name;
    if (!stalled.empty()) line += "; NO PROGRESS: " + stalled;
    return line;
}
