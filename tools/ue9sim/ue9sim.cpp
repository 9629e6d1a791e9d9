// Simulated LabJack UE9: answers the logger's calibration, Feedback and
// TimerCounter frames over TCP until SIGINT or SIGTERM.

#include <getopt.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "OptionNumbers.h"
#include "StopSignals.h"
#include "Ue9Device.h"
#include "Ue9Server.h"

namespace {

// About 1.1 ms per reply lets the logger's control loop (two exchanges and a
// 7 ms pause) run near the 105 cycles per second its controllers assume.
const uint32_t DefaultLatencyMicroseconds = 1100;

const char* const Usage =
    "Usage: ue9sim [options]\n"
    "  --address A        listen on this IPv4 address (default " LOGGER_LABJACK_ADDRESS ")\n"
    "  --port N           TCP port (default 52360)\n"
    "  --ain V0,V1,..,V5  volts on AIN0..AIN5 (default all 0)\n"
    "  --latency-us N     delay before each reply in microseconds (default 1100)\n"
    "  --latency-file F   take the delay in microseconds from file F before each reply, so it can be\n"
    "                     changed while the simulator runs (--latency-us while F holds no number)\n"
    "  --fault KIND@N     spoil the reply to request N: short, signature, checksum or silence\n"
    "  --trace FILE       write one line per request\n"
    "  --timing FILE      write the time (microseconds) of each Feedback request\n";

struct Options {
    std::string address = LOGGER_LABJACK_ADDRESS;
    uint16_t port = 52360;
    double ain[6] = {0, 0, 0, 0, 0, 0};
    uint32_t latency = DefaultLatencyMicroseconds;
    Ue9Device::Fault fault = Ue9Device::Fault::None;
    uint64_t faultAt = 0;
    std::string trace;
    std::string timing;
    std::string latencyFile;
};

uint64_t whole(const std::string& text, uint64_t maximum) { return WholeOption(text, 0, maximum); }

void parseInputs(const std::string& text, double (&ain)[6]) {
    std::istringstream in(text);
    std::string part;
    for (int k = 0; k < 6; ++k) {
        if (!std::getline(in, part, ',')) throw std::invalid_argument("--ain needs six volt values");
        size_t used = 0;
        ain[k] = std::stod(part, &used);
        if (used != part.size()) throw std::invalid_argument("not a voltage: " + part);
    }
    if (std::getline(in, part, ',')) throw std::invalid_argument("--ain needs six volt values");
}

void parseFault(const std::string& text, Options& options) {
    const size_t at = text.find('@');
    if (at == std::string::npos) throw std::invalid_argument("--fault needs KIND@N");
    options.fault = ParseFault(text.substr(0, at));
    options.faultAt = whole(text.substr(at + 1), ~0UL);
}

Options parse(int argc, char** argv) {
    enum { Address = 1, Port, Ain, Latency, Fault, Trace, Timing, LatencyFile };
    static const option Long[] = {{"address", required_argument, nullptr, Address},
                                  {"port", required_argument, nullptr, Port},
                                  {"ain", required_argument, nullptr, Ain},
                                  {"latency-us", required_argument, nullptr, Latency},
                                  {"fault", required_argument, nullptr, Fault},
                                  {"trace", required_argument, nullptr, Trace},
                                  {"timing", required_argument, nullptr, Timing},
                                  {"latency-file", required_argument, nullptr, LatencyFile},
                                  {nullptr, 0, nullptr, 0}};
    Options options;
    opterr = 0;
    int c;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): options are read before any thread starts
    while ((c = getopt_long(argc, argv, "", Long, nullptr)) != -1) {
        switch (c) {
            case Address: options.address = optarg; break;
            case Port: options.port = static_cast<uint16_t>(whole(optarg, 65535)); break;
            case Ain: parseInputs(optarg, options.ain); break;
            case Latency: options.latency = static_cast<uint32_t>(whole(optarg, 1000000)); break;
            case Fault: parseFault(optarg, options); break;
            case Trace: options.trace = optarg; break;
            case Timing: options.timing = optarg; break;
            case LatencyFile: options.latencyFile = optarg; break;
            default: throw std::invalid_argument("unknown option");
        }
    }
    if (optind != argc) throw std::invalid_argument("unexpected argument " + std::string(argv[optind]));
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ue9sim: " << e.what() << '\n' << Usage;
        return 2;
    }
    try {
        const std::atomic<bool>& stop = StopSignals::Install();
        Ue9Device device;
        device.SetInputs(options.ain);
        if (options.fault != Ue9Device::Fault::None) device.InjectFault(options.faultAt, options.fault);
        Ue9Server server(options.address, options.port, device, options.latency, options.trace, options.timing);
        server.SetLatencyFile(options.latencyFile);
        std::cout << "ue9sim: listening on " << options.address << ':' << options.port << std::endl;
        server.Run(stop);
        std::cout << "ue9sim: stopped" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ue9sim: " << e.what() << std::endl;
        return 1;
    }
}
