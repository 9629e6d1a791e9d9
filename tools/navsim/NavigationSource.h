#ifndef TOOLS_NAVIGATIONSOURCE_H
#define TOOLS_NAVIGATIONSOURCE_H

#include "Messages.h"

// Where a simulated NAV440 gets the payload of each NavigationData1 packet:
// its own motion model, or a shared model of the whole buoy.
class NavigationSource {
public:
    virtual ~NavigationSource() = default;
    // The payload of the next packet; called once per packet, at the
    // stream's rate.
    virtual N1_Rep NextNavigation() = 0;
    // The stream sent nothing for this long (a pause, or the simulator was
    // stopped): a unit's GPS time goes on meanwhile.
    virtual void Skip(double seconds) { (void)seconds; }
};

#endif
