#ifndef TOOLS_PTOBOX_H
#define TOOLS_PTOBOX_H

#include <cstddef>
#include <mutex>

#include "Messages.h"

// The PTO controller box as the logger sees it: it answers the request text
// with its latest readings. A model thread sets the readings while a server
// thread answers, so both go through a lock.
class PtoBox {
public:
    // Plausible temperatures, pressures and load-dump values, piston at 0.
    PtoBox();

    static bool IsRequest(const char* bytes, size_t length);

    void SetReadings(const PTO_ControllerDataRep& readings);
    void SetPistonDistance(double inches);
    PTO_ControllerDataRep Readings() const;

private:
    mutable std::mutex _lock;
    PTO_ControllerDataRep _readings;
};

#endif
