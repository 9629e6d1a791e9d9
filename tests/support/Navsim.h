#ifndef TESTS_NAVSIM_H
#define TESTS_NAVSIM_H

#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

// The NAV440 simulator (tools/navsim) as a child process, streaming on a link
// in a directory of its own and recording every intact NavigationData1
// payload it sends.
class Navsim {
public:
    // Starts it with the extra options given and waits until it streams;
    // throws std::runtime_error if it does not.
    explicit Navsim(const std::vector<std::string>& options);

    const std::string& LinkPath() const { return _link; }
    Process& Child() { return _process; }
    // The payloads recorded so far, 42 bytes each, in the order sent.
    std::vector<std::string> RecordedPayloads() const;

    static std::string Binary() { return LOGGER_TOOLS_DIR "/navsim"; }

private:
    static std::vector<std::string> commandLine(const std::string& link, const std::string& record,
                                                const std::vector<std::string>& options);

    TempDir _dir;
    std::string _link;
    std::string _record;
    Process _process;
};

#endif
