/*
 * In buoy mode this starts the LabJack and PTO box simulators and then the logger binary, whose
 * command line is built from the options. In plate mode the logger alone runs. The command line
 * can be wrapped in /usr/bin/env to add environment settings.
 */
#include "LoggerProcess.h"

namespace {

template <class Simulator>
std::unique_ptr<Simulator> startedIn(LoggerMode mode, const std::vector<std::string>& options) {
    // Plate mode yields null, so LabJack() and PtoBox() dereference a null pointer there.
    return mode == LoggerMode::Buoy ? std::make_unique<Simulator>(options) : nullptr;
}

}  // namespace

LoggerProcess::LoggerProcess(LoggerMode mode, const LoggerOptions& options)
    : _ue9sim(startedIn<Ue9sim>(mode, options.ue9simOptions)),
      _ptosim(startedIn<Ptosim>(mode, options.ptosimOptions)),
      _consolePort(options.consolePort),
      _process(commandLine(mode, options)) {}

// It reads _dataDirectory and _broadcasts, which are declared before _process and so are already
// built when the initializer calls this.
std::vector<std::string> LoggerProcess::commandLine(LoggerMode mode, const LoggerOptions& options) const {
    std::vector<std::string> argv;
    // env puts the NAME=value words into the environment of the program named after them.
    if (!options.environment.empty()) {
        argv.push_back("/usr/bin/env");
        argv.insert(argv.end(), options.environment.begin(), options.environment.end());
    }
    const std::vector<std::string> logger = {options.binary,
            mode == LoggerMode::Buoy ? "buoy" : "plate",
            options.ahrsPath,
            options.gpsPath,
            _dataDirectory.Path(),
            "127.0.0.1",
            std::to_string(_broadcasts.Port()),
            std::to_string(options.consolePort),
            options.realData ? "real" : "bogus",
            std::to_string(options.logFileSize),
            options.logOnStart ? "start" : "wait"};
    argv.insert(argv.end(), logger.begin(), logger.end());
    return argv;
}
