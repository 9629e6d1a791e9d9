#ifndef TOOLS_STOPSIGNALS_H
#define TOOLS_STOPSIGNALS_H

#include <atomic>

// SIGINT and SIGTERM ask a simulator to stop: they set a flag that its
// loops watch, so it can close its devices and links in order.
class StopSignals {
public:
    // Installs the handlers; returns the flag they set.
    static const std::atomic<bool>& Install();
};

#endif
