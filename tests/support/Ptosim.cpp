/*
 * Starts the PTO box simulator with a trace file in its private directory and parses that file.
 * Lines "reply N HEX" yield the sent replies as bytes, and lines starting "early " count premature
 * requests. Construction throws unless "ptosim: listening on" appears within 20 seconds.
 */
#include "Ptosim.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::vector<std::string> commandLine(const std::string& trace, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {Ptosim::Binary(), "--trace", trace};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

}  // namespace

Ptosim::Ptosim(const std::vector<std::string>& options)
    : _trace(_dir / "trace"), _process(commandLine(_trace, options)) {
    if (!_process.WaitForOutput("ptosim: listening on", 20))
        throw std::runtime_error("ptosim did not start: " + _process.Stderr());
}

std::vector<std::string> Ptosim::Replies() const {
    std::vector<std::string> replies;
    std::ifstream in(_trace);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word, number, hex;
        // Lines with fewer than three words, or whose first word is not "reply", are skipped.
        if (!(fields >> word >> number >> hex) || word != "reply") continue;
        std::string bytes;
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
        replies.push_back(bytes);
    }
    return replies;
}

size_t Ptosim::EarlyRequests() const {
    std::ifstream in(_trace);
    std::string line;
    size_t early = 0;
    while (std::getline(in, line)) early += line.compare(0, 6, "early ") == 0 ? 1 : 0;
    return early;
}
