#ifndef TESTS_PTOSIM_H
#define TESTS_PTOSIM_H

#include <signal.h>

#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

// The PTO box simulator (tools/ptosim) as a child process on the PTO port,
// tracing every request and the reply it sent.
class Ptosim {
public:
    // Starts it with the extra options and waits until it listens; throws
    // std::runtime_error if it does not.
    explicit Ptosim(const std::vector<std::string>& options = {});

    Process& Child() { return _process; }
    // The 44-byte replies sent so far, in order.
    std::vector<std::string> Replies() const;
    // How many requests came while the one before was still unanswered.
    size_t EarlyRequests() const;
    // Takes the box off the network (connection dropped, new ones refused)
    // or brings it back.
    void GoDown() { _process.Signal(SIGUSR1); }
    void ComeBack() { _process.Signal(SIGUSR2); }

    static std::string Binary() { return LOGGER_TOOLS_DIR "/ptosim"; }

private:
    TempDir _dir;
    std::string _trace;
    Process _process;
};

#endif
