/*
 * Starts the NAV440 simulator with a record file in its private directory and reads that file
 * back; each line of the file is one sent payload written as hex digit pairs. Construction throws
 * unless "navsim: streaming on" appears within 20 seconds.
 */
#include "Navsim.h"

#include <fstream>
#include <stdexcept>

Navsim::Navsim(const std::vector<std::string>& options)
    : _link(_dir / "nav440"), _record(_dir / "sent.hex"), _process(commandLine(_link, _record, options)) {
    if (!_process.WaitForOutput("navsim: streaming on", 20)) {
        throw std::runtime_error("navsim did not start: " + _process.Stderr());
    }
}

std::vector<std::string> Navsim::commandLine(const std::string& link, const std::string& record,
                                             const std::vector<std::string>& options) {
    std::vector<std::string> argv = {Binary(), "--record", record};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(link);
    return argv;
}

std::vector<std::string> Navsim::RecordedPayloads() const {
    std::vector<std::string> payloads;
    std::ifstream in(_record);
    std::string line;
    while (std::getline(in, line)) {
        std::string bytes;
        // Each two hex digits make one byte, and an odd last digit is dropped: "0a1" gives the
        // single byte 0x0a.
        for (size_t k = 0; k + 1 < line.size(); k += 2) {
            bytes += static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16));
        }
        payloads.push_back(bytes);
    }
    return payloads;
}
