#ifndef TESTS_TESTFAULTS_H
#define TESTS_TESTFAULTS_H

// For a test build of the logger only: provokes the fault that the
// environment variable LOGGER_TEST_FAULT names, once the workers run:
// main-segv, main-fpe, main-bus, worker-segv. Returns when it names none.
void ProvokeTestFault();

class Thread;

// Hangs the worker that LOGGER_TEST_HANG names once the workers run:
// control, sampling or recording. The thread stops where it is, for good,
// as a thread caught in a dead-lock would. Returns at once.
void ProvokeTestHang(Thread& control, Thread& sampling, Thread& recording);

#endif
