#ifndef TESTS_PROCESS_H
#define TESTS_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "TempDir.h"

// A child process whose standard output and error go to files, so a test
// can read them while the child runs and after it ended.
class Process {
public:
    explicit Process(const std::vector<std::string>& argv);
    // Kills the child if it still runs.
    ~Process();

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Exit status, or 128 + signal number; -1 if the child did not end in time.
    int Wait(double timeoutSeconds);
    bool Running();
    void Signal(int signalNumber);
    pid_t Pid() const { return _pid; }

    std::string Stdout() const;
    std::string Stderr() const;
    // Waits until the named stream contains text; false on time-out or exit.
    bool WaitForOutput(const std::string& text, double timeoutSeconds, bool fromStderr = false);

    // Runs a command to its end and returns its exit status.
    static int Run(const std::vector<std::string>& argv, double timeoutSeconds, std::string* out = nullptr,
                   std::string* err = nullptr);

private:
    TempDir _dir;
    pid_t _pid;
    int _status;
};

#endif
