#ifndef TOOLS_FILTER_H
#define TOOLS_FILTER_H

#include <cstddef>
#include <string>
#include <vector>

// Runs a program of the system (an absolute path, no shell, so nothing in a
// file name can change what runs) with its standard input from an open file.
namespace Filter {

// Its standard output into the open file outFd. Throws std::runtime_error
// when it cannot start or does not end with status 0.
void Into(const std::vector<std::string>& argv, int inFd, int outFd);

// Its standard output, at most limit bytes; a program stopped early by the
// limit is not judged. Throws std::runtime_error as Into.
std::string Output(const std::vector<std::string>& argv, int inFd, size_t limit = std::string::npos);

}  // namespace Filter

#endif
