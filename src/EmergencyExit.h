#ifndef LOGGER_EMERGENCYEXIT_H
#define LOGGER_EMERGENCYEXIT_H

#include <functional>
#include <string>

#include "JournalPriority.h"

// The one way a failure ends the logger once its workers exist: the message
// goes to standard error, the drain that main armed runs (it closes the record
// queue behind every record already queued and waits until they are written
// and the data file is closed), and the process exits with status 1 (or the
// status the caller names). Nothing
// queued is lost and no stale marker blocks the next start. The exit knows no
// worker: the workers call it, main tells it how to drain them.
class EmergencyExit {
public:
    // Called once by main after constructing the workers and before starting
    // any of them, so every later caller sees the drain.
    static void Arm(std::function<void()> drain);

    // Prints message (one or more lines, at priority for the journal) and
    // ends the process as above. Before Arm, or in a process without
    // workers, it only prints and exits. A second caller waits for the
    // first to end the process.
    [[noreturn]] static void Take(const std::string& message, Priority priority = Priority::Error, int status = 1);
};

#endif
