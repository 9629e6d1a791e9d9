// Simulated LabJack UE9: answers the logger's calibration, Feedback and
// TimerCounter frames over TCP until SIGINT or SIGTERM.

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "OptionNumbers.h"
#include "StopSignals.h"
#include "ToolOptions.h"
#include "labjack_messages.h"
#include "Ue9Device.h"
#include "Ue9Server.h"

namespace {

// About 1.1 ms per reply lets the logger's control loop (two exchanges and a
// 7 ms pause) run near the 105 cycles per second its controllers assume.
const uint32_t DefaultLatencyMicroseconds = 1100;

// Fields keep these defaults unless an option sets them; faultAt matters only when fault is not
// None.
struct Options {
    std::string address = LOGGER_LABJACK_ADDRESS;
    uint16_t port = LabjackTCP_port;
    double ain[6] = {0, 0, 0, 0, 0, 0};
    uint32_t latency = DefaultLatencyMicroseconds;
    Ue9Device::Fault fault = Ue9Device::Fault::None;
    uint64_t faultAt = 0;
    std::string trace;
    std::string timing;
    std::string latencyFile;
};

uint64_t whole(const std::string& text, uint64_t maximum) { return WholeOption(text, 0, maximum); }

// Needs exactly six comma-separated fields, each read whole as a double: "1,2,3,4,5" fails at the
// sixth getline, and "1.5V" fails because stod uses only 3 of its 4 characters.
void parseInputs(const std::string& text, double (&ain)[6]) {
    std::istringstream in(text);
    std::string part;
    for (int k = 0; k < 6; ++k) {
        if (!std::getline(in, part, ',')) throw std::invalid_argument("six volt values are needed, separated by commas");
        size_t used = 0;
        try {
            ain[k] = std::stod(part, &used);
        } catch (const std::exception&) {
            // npos can never equal a field's size, so a field stod rejects, for example empty or
            // out of range, falls through to the same error below.
            used = std::string::npos;
        }
        if (used != part.size()) throw std::invalid_argument("'" + part + "' is not a voltage");
    }
    // A seventh field such as in "1,2,3,4,5,6,7" is refused, while a single trailing comma passes
    // because this getline then extracts nothing.
    if (std::getline(in, part, ',')) throw std::invalid_argument("six volt values are needed, separated by commas");
}

// Splits at the first '@': "checksum@12" gives the kind "checksum" for ParseFault and request
// number 12, limited to ~0UL.
void parseFault(const std::string& text, Options& options) {
    const size_t at = text.find('@');
    if (at == std::string::npos) throw std::invalid_argument("'" + text + "' is not KIND@N");
    options.fault = ParseFault(text.substr(0, at));
    options.faultAt = whole(text.substr(at + 1), ~0UL);
}

// Returns -1 when ue9sim goes on, else the status to end with.
int parse(int argc, char** argv, Options& options) {
    ToolOptions command("ue9sim", "Simulated LabJack UE9: answers the logger's calibration, Feedback and TimerCounter\n"
                                  "frames over TCP until SIGINT or SIGTERM.");
    command.Address("--address", options.address,
                    "listen on this IPv4 address (default " LOGGER_LABJACK_ADDRESS ")");
    command.Port("--port", options.port, "TCP port (default " + std::to_string(LabjackTCP_port) + ")");
    // The lambdas capture options by reference, so they must run within this call, while options
    // is alive.
    command.Custom("--ain", [&options](const std::string& text) { parseInputs(text, options.ain); }, "V0,V1,..,V5",
                   "volts on AIN0..AIN5 (default all 0)");
    command.Whole("--latency-us", options.latency, 0, 1000000,
                  "delay before each reply in microseconds (default 1100)");
    command.Text("--latency-file", options.latencyFile,
                 "take the delay in microseconds from file F before each reply, so it can be changed while the "
                 "simulator runs (--latency-us while F holds no number)")
        .TypeName("F");
    command.Custom("--fault", [&options](const std::string& text) { parseFault(text, options); }, "KIND@N",
                   "spoil the reply to request N: short, signature, checksum or silence");
    command.Text("--trace", options.trace, "write one line per request").TypeName("FILE");
    command.Text("--timing", options.timing, "write the time (microseconds) of each Feedback request").TypeName("FILE");
    return command.Parse(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parse(argc, argv, options);
    // Any status of zero or more ends the program before the device or socket is set up.
    if (status >= 0) return status;
    try {
        // Signals are installed before serving, so SIGINT or SIGTERM during Run sets stop instead
        // of killing the process at once.
        const std::atomic<bool>& stop = StopSignals::Install();
        Ue9Device device;
        device.SetInputs(options.ain);
        // The fault is registered only when a kind was given, so a bare faultAt of 0 has no
        // effect.
        if (options.fault != Ue9Device::Fault::None) device.InjectFault(options.faultAt, options.fault);
        Ue9Server server(options.address, options.port, device, options.latency, options.trace, options.timing);
        // Called after construction, since the ControlFile falls back on the start latency the
        // server already holds.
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
