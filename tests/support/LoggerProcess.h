#ifndef TESTS_LOGGERPROCESS_H
#define TESTS_LOGGERPROCESS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "Ptosim.h"
#include "TempDir.h"
#include "UdpReceiver.h"
#include "Ue9sim.h"

enum class LoggerMode { Buoy, Plate };

// What a test may change of the logger's command line and devices. The
// defaults log canned records, with /dev/null as the NAV440 ports, and wait
// for the operator's start.
struct LoggerOptions {
    std::string binary = LOGGER_BINARY;
    bool realData = false;
    std::string ahrsPath = "/dev/null";
    std::string gpsPath = "/dev/null";
    bool logOnStart = false;
    uint32_t logFileSize = 28000;
    uint16_t consolePort = 2000;
    // Extra options of the simulators started in buoy mode.
    std::vector<std::string> ue9simOptions;
    std::vector<std::string> ptosimOptions;
    // Settings ("NAME=value") added to the logger's environment.
    std::vector<std::string> environment;
};

// The real logger binary in a mode, with a fresh data directory and a UDP
// receiver for its broadcast. In buoy mode the LabJack and PTO box
// simulators are started first, on their fixed ports: use it in system
// tests only, where each test case has a network namespace of its own.
class LoggerProcess {
public:
    explicit LoggerProcess(LoggerMode mode, const LoggerOptions& options = {});

    Process& Child() { return _process; }
    const std::string& DataDirectory() const { return _dataDirectory.Path(); }
    uint16_t ConsolePort() const { return _consolePort; }
    UdpReceiver& Broadcasts() { return _broadcasts; }
    // The simulators; buoy mode only.
    Ue9sim& LabJack() { return *_ue9sim; }
    Ptosim& PtoBox() { return *_ptosim; }

private:
    std::vector<std::string> commandLine(LoggerMode mode, const LoggerOptions& options) const;

    std::unique_ptr<Ue9sim> _ue9sim;
    std::unique_ptr<Ptosim> _ptosim;
    TempDir _dataDirectory;
    UdpReceiver _broadcasts;
    uint16_t _consolePort;
    // Last, so the logger ends before the devices it talks to.
    Process _process;
};

#endif
