#ifndef LOGGER_SIGNALEXCEPTIONS_H
#define LOGGER_SIGNALEXCEPTIONS_H

#include <signal.h>

#include <exception>

#include "Backtrace.h"

// The exceptions that stand for fatal signals. The three faults print the
// back-trace of the faulting thread when they are made.

class SegmentationFault : public Backtrace, public std::exception {
public:
    SegmentationFault() = default;
    SegmentationFault(void* const* frames, int count) : Backtrace(frames, count) {}
    static int GetSignalNumber() { return SIGSEGV; }
};

class FloatingPointException : public Backtrace, public std::exception {
public:
    FloatingPointException() = default;
    FloatingPointException(void* const* frames, int count) : Backtrace(frames, count) {}
    static int GetSignalNumber() { return SIGFPE; }
};

class BusError : public Backtrace, public std::exception {
public:
    BusError() = default;
    BusError(void* const* frames, int count) : Backtrace(frames, count) {}
    static int GetSignalNumber() { return SIGBUS; }
};

class TerminalInterrupt : public std::exception {
public:
    static int GetSignalNumber() { return SIGINT; }
};

// A service manager's request to stop: the same orderly end as the
// interrupt key, so buffered records are written and the marker removed.
class TerminationRequest : public std::exception {
public:
    static int GetSignalNumber() { return SIGTERM; }
};

// Other requests to stop, from an operator or a script: the same orderly end.
class QuitRequest : public std::exception {
public:
    static int GetSignalNumber() { return SIGQUIT; }
};

class UserSignal1 : public std::exception {
public:
    static int GetSignalNumber() { return SIGUSR1; }
};

class UserSignal2 : public std::exception {
public:
    static int GetSignalNumber() { return SIGUSR2; }
};

static_assert(SIGSEGV == 11 && SIGFPE == 8 && SIGBUS == 7 && SIGINT == 2, "Linux signal numbers");

#endif
