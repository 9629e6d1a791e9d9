#ifndef TESTS_BUOYSIM_H
#define TESTS_BUOYSIM_H

#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"

// The buoy simulator (tools/buoysim) as a child process: its NAV440 on a
// link in a directory of its own, its UE9 and PTO box on their fixed ports.
class Buoysim {
public:
    // Starts it with the extra options and waits until all three devices
    // are up; throws std::runtime_error if they are not.
    explicit Buoysim(const std::vector<std::string>& options = {});

    const std::string& LinkPath() const { return _link; }
    Process& Child() { return _process; }

    static std::string Binary() { return LOGGER_TOOLS_DIR "/buoysim"; }

private:
    TempDir _dir;
    std::string _link;
    Process _process;
};

#endif
