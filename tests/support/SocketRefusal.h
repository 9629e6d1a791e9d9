#ifndef TESTS_SOCKETREFUSAL_H
#define TESTS_SOCKETREFUSAL_H

// From the call on, every new socket of the given type (SOCK_DGRAM or
// SOCK_STREAM) of this process is refused with EMFILE, as when descriptors
// run out; everything else goes on. It cannot be undone, so call it in a
// child process (a death test). False when it could not be set up.
bool RefuseSockets(int type);

// Whether RefuseSockets works here (emulators of foreign architectures may
// lack system-call filters); tried in a child process.
bool CanRefuseSockets();

#endif
