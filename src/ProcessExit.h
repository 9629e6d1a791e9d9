#ifndef LOGGER_PROCESSEXIT_H
#define LOGGER_PROCESSEXIT_H

// Ends the whole process at once with the given status after flushing the
// standard streams. Other threads may still be running, so no static
// destructors run under their feet.
[[noreturn]] void EndProcess(int status);

#endif
