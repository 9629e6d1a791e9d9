#ifndef TESTS_FREEPORT_H
#define TESTS_FREEPORT_H

// A loopback TCP port nobody uses right now, picked by the system.
int FreePort();

#endif
