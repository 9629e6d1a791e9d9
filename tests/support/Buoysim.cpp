/*
 * Starts the buoy simulator as a child with the given options followed by its link path in a
 * private directory; construction throws unless "buoysim: running" appears on its output within 20
 * seconds.
 */
#include "Buoysim.h"

#include <stdexcept>

namespace {

std::vector<std::string> commandLine(const std::string& link, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {Buoysim::Binary()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(link);
    return argv;
}

}  // namespace

Buoysim::Buoysim(const std::vector<std::string>& options)
    : _link(_dir / "nav440"), _process(commandLine(_link, options)) {
    if (!_process.WaitForOutput("buoysim: running", 20))
        throw std::runtime_error("buoysim did not start: " + _process.Stderr());
}
