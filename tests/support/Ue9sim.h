#ifndef TESTS_UE9SIM_H
#define TESTS_UE9SIM_H

#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

// The UE9 simulator (tools/ue9sim) as a child process on the LabJack port,
// tracing every request it answers.
class Ue9sim {
public:
    // Starts it with the extra options and waits until it listens; throws
    // std::runtime_error if it does not.
    explicit Ue9sim(const std::vector<std::string>& options = {});

    Process& Child() { return _process; }
    // One line per request so far: "readmem N", "feedback",
    // "timer configure=C fio=A,B,C,D duty=N" or "bad ...".
    std::vector<std::string> Trace() const;
    // Waits until at least count lines start with prefix; false on time-out.
    bool WaitForTrace(const std::string& prefix, size_t count, double timeoutSeconds) const;

    static std::string Binary() { return LOGGER_TOOLS_DIR "/ue9sim"; }

private:
    TempDir _dir;
    std::string _trace;
    Process _process;
};

#endif
