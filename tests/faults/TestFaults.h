#ifndef TESTS_TESTFAULTS_H
#define TESTS_TESTFAULTS_H

// For a test build of the logger only: provokes the fault that the
// environment variable LOGGER_TEST_FAULT names, once the workers run:
// main-segv, main-fpe, main-bus, worker-segv. Returns when it names none.
void ProvokeTestFault();

#endif
