/*
 * Keeps one process-wide record of a console stop, guarded by a mutex so that the console thread
 * that writes it and the service watch that reads it never see a half-written stop. Record sets
 * the client's address, the UTC wall time and a steady-clock instant. Clear only lowers the flag.
 * StatusText and ReminderDue read the record.
 */
#include "ConsoleStop.h"

#include <ctime>

#include "ConsoleLink.h"
#include "mutex.h"

namespace {

struct Stop {
    Mutex lock;
    bool stopped = false;
    std::string address;
    std::string wallTime;
    std::chrono::steady_clock::time_point at;
    long reminders = 0;
};

// Allocated once and never deleted, so it outlives static destruction at exit.
Stop& state() {
    static Stop& s = *new Stop;
    return s;
}

// A failed conversion gives "an unknown time" rather than an empty text.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "";
    if (gmtime_r(&now, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0)
        return "an unknown time";
    return text;
}

}  // namespace

void ConsoleStop::Record(const std::string& address) {
    Stop& s = state();
    // Formatted before the lock is taken, so the lock covers only the assignments.
    const std::string wallTime = utcNow();
    const MutexLock hold(s.lock);
    s.stopped = true;
    s.address = address;
    s.wallTime = wallTime;
    s.at = std::chrono::steady_clock::now();
    // A new stop counts its reminders from zero again.
    s.reminders = 0;
}

void ConsoleStop::Clear() {
    Stop& s = state();
    const MutexLock hold(s.lock);
    s.stopped = false;
}

std::string ConsoleStop::StatusText() {
    Stop& s = state();
    const MutexLock hold(s.lock);
    if (!s.stopped) return "";
    return "logging stopped by console client " + s.address + " at " + s.wallTime;
}

std::string ConsoleStop::ReminderDue(std::chrono::steady_clock::time_point now, int periodSeconds) {
    Stop& s = state();
    const MutexLock hold(s.lock);
    if (!s.stopped) return "";
    // Counts whole periods since the stop; periodSeconds must be above zero. For example, 25
    // minutes with a 600 s period gives 1500 / 600 = 2.
    const long periods = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - s.at).count()) /
                         periodSeconds;
    if (periods <= s.reminders) return "";
    // One line for the latest period, however many a busy console missed.
    s.reminders = periods;
    return "Logging stopped by console client " + s.address + " " + ConsoleLink::Span(periods * periodSeconds) +
           " ago";
}
