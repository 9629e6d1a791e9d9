#ifndef TESTS_OUTPUTCAPTURE_H
#define TESTS_OUTPUTCAPTURE_H

#include <string>

#include "TempDir.h"

// Sends everything this process writes to standard output or standard error
// (file descriptor 1 or 2), from any thread, into a file until destroyed.
class OutputCapture {
public:
    explicit OutputCapture(int fd);
    ~OutputCapture();

    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // What was written so far; the C and C++ streams are flushed first.
    std::string Text() const;

private:
    TempDir _dir;
    int _fd;
    int _saved;
};

#endif
