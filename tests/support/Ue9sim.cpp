/*
 * Starts the UE9 simulator with a trace file in its private directory and reads that file back
 * line by line. Construction throws unless "ue9sim: listening on" appears within 20 seconds.
 */
#include "Ue9sim.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

std::vector<std::string> commandLine(const std::string& trace, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {Ue9sim::Binary(), "--trace", trace};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

}  // namespace

Ue9sim::Ue9sim(const std::vector<std::string>& options)
    : _trace(_dir / "trace"), _process(commandLine(_trace, options)) {
    if (!_process.WaitForOutput("ue9sim: listening on", 20))
        throw std::runtime_error("ue9sim did not start: " + _process.Stderr());
}

std::vector<std::string> Ue9sim::Trace() const {
    std::vector<std::string> lines;
    std::ifstream in(_trace);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Each 10 ms pass rereads the whole trace, so count is a total since start, not new lines since
// the call. An exited child is not noticed here; only the deadline ends the wait.
bool Ue9sim::WaitForTrace(const std::string& prefix, size_t count, double timeoutSeconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        size_t found = 0;
        for (const std::string& line : Trace())
            if (line.compare(0, prefix.size(), prefix) == 0) ++found;
        if (found >= count) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
