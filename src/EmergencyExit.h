#ifndef LOGGER_EMERGENCYEXIT_H
#define LOGGER_EMERGENCYEXIT_H

#include <string>

class AcquisitionThread;
class BroadcastThread;

// The one way a failure ends the logger once its workers exist: the message
// goes to standard error, the record queue is closed behind every record
// already queued, the broadcast thread writes them out and closes its data
// file (removing the active-instance marker), and the process exits with
// status 1. Nothing queued is lost and no stale marker blocks the next start.
class EmergencyExit {
public:
    // Called once by main after constructing the workers.
    static void Arm(AcquisitionThread& collector, BroadcastThread& broadcaster);

    // Prints message (one or more lines) and ends the process as above.
    // Before Arm, or in a process without workers, it only prints and exits.
    // A second caller waits for the first to end the process.
    [[noreturn]] static void Take(const std::string& message);
};

#endif
