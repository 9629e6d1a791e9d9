#ifndef LOGGER_SIGNALSUPERVISOR_H
#define LOGGER_SIGNALSUPERVISOR_H

#include <exception>

// Carries fatal signals out of signal handlers. A handler only does what is
// safe there: it captures the return addresses of a faulting thread and
// writes one message to a pipe; a faulting thread then waits for the end.
// The supervisor thread reads the message and, in ordinary code, makes the
// signal's exception (which prints the back-trace of a fault) and either
// hands it to main's handler (the interrupt, termination, and faults of the
// main thread) or ends the process abnormally (faults of a worker).
class SignalSupervisor {
public:
    // Makes the exception that stands for a signal, from the faulting
    // thread's return addresses (none for the interrupt or termination).
    typedef std::exception_ptr (*ExceptionMaker)(void* const* frames, int count);
    typedef void (*MainHandler)(std::exception_ptr signal);

    // Routes a signal to handler, whose only work is to call Forward.
    static void Install(int signalNumber, void (*handler)(int), ExceptionMaker maker);
    // From a signal handler. Does not return for a fault once the supervisor
    // runs; before that, the signal takes its default action.
    static void Forward(int signalNumber);
    // A signal that only writes line to standard error. It is blocked in
    // the calling thread and so in every thread started after it, and
    // taken by the supervisor thread alone: no other thread's system call
    // is ever interrupted by it. Call before any other thread starts.
    static void IgnoreWithLine(int signalNumber, const char* line);
    // Called by main once, before the workers start: main is the thread
    // whose faults go to handler, which must end the process. From here on
    // the signals of Install that are no fault are blocked in main and every
    // thread it starts, and taken by the supervisor thread alone.
    static void Start(MainHandler handler);
};

#endif
