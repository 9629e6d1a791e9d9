// Simulated PTO controller box: answers the logger's request text with a
// 44-byte record whose piston moves like that of a heaving buoy, until
// SIGINT or SIGTERM. SIGUSR1 takes the box off the network (the connection
// drops and new ones are refused), SIGUSR2 brings it back.

#include <getopt.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "OptionNumbers.h"
#include "PtoBox.h"
#include "PtoServer.h"

namespace {

std::atomic<bool> stopRequested(false);
std::atomic<bool> downRequested(false);
std::atomic<bool> wake(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the flags are set from signal handlers");

void onSignal(int number) {
    if (number == SIGUSR1) downRequested = true;
    if (number == SIGUSR2) downRequested = false;
    if (number == SIGINT || number == SIGTERM) stopRequested = true;
    wake = true;
}

void installSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaction(number, &action, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);
}

const char* const Usage =
    "Usage: ptosim [options]\n"
    "  --address A          listen on this IPv4 address (default " LOGGER_PTO_ADDRESS ")\n"
    "  --port N             TCP port (default 667)\n"
    "  --amplitude INCHES   piston stroke amplitude (default 8)\n"
    "  --period SECONDS     wave period (default 7)\n"
    "  --delay-ms N         wait before each reply\n"
    "  --delay-file F       take that wait in ms from file F before each reply, so it can be changed\n"
    "                       while the box runs (--delay-ms while F holds no number)\n"
    "  --withhold-after N   answer only the first N requests, then keep silent\n"
    "  --trace FILE         one line per request, with the reply bytes in hex\n"
    "SIGUSR1 takes the box off the network, SIGUSR2 brings it back.\n";

struct Motion {
    double amplitude = 8.0;
    double period = 7.0;
};

uint64_t whole(const std::string& text, uint64_t maximum) { return WholeOption(text, 0, maximum); }

double positive(const std::string& text) { return RealOption(text, std::numeric_limits<double>::min(), 1e6); }

void parse(int argc, char** argv, PtoServerOptions& options, Motion& motion) {
    enum { Address = 1, Port, Amplitude, Period, Delay, Withhold, Trace, DelayFile };
    static const option Long[] = {{"address", required_argument, nullptr, Address},
                                  {"port", required_argument, nullptr, Port},
                                  {"amplitude", required_argument, nullptr, Amplitude},
                                  {"period", required_argument, nullptr, Period},
                                  {"delay-ms", required_argument, nullptr, Delay},
                                  {"withhold-after", required_argument, nullptr, Withhold},
                                  {"trace", required_argument, nullptr, Trace},
                                  {"delay-file", required_argument, nullptr, DelayFile},
                                  {nullptr, 0, nullptr, 0}};
    opterr = 0;
    int c;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): options are read before any thread starts
    while ((c = getopt_long(argc, argv, "", Long, nullptr)) != -1) {
        switch (c) {
            case Address: options.address = optarg; break;
            case Port: options.port = static_cast<uint16_t>(whole(optarg, 65535)); break;
            case Amplitude: motion.amplitude = positive(optarg); break;
            case Period: motion.period = positive(optarg); break;
            case Delay: options.delayMilliseconds = static_cast<uint32_t>(whole(optarg, 600000)); break;
            case Withhold: options.withholdAfter = whole(optarg, ~0ULL); break;
            case Trace: options.tracePath = optarg; break;
            case DelayFile: options.delayFile = optarg; break;
            default: throw std::invalid_argument("unknown option");
        }
    }
    if (optind != argc) throw std::invalid_argument("unexpected argument " + std::string(argv[optind]));
}

// Moves the piston sinusoidally until stopped.
void movePiston(PtoBox& box, const Motion& motion) {
    const auto start = std::chrono::steady_clock::now();
    while (!stopRequested) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        box.SetPistonDistance(motion.amplitude * std::sin(2 * M_PI * t / motion.period));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    PtoServerOptions options;
    options.address = LOGGER_PTO_ADDRESS;
    Motion motion;
    try {
        parse(argc, argv, options, motion);
    } catch (const std::exception& e) {
        std::cerr << "ptosim: " << e.what() << '\n' << Usage;
        return 2;
    }
    try {
        installSignals();
        PtoBox box;
        PtoServer server(options, box, stopRequested, downRequested, wake);
        std::thread model(movePiston, std::ref(box), motion);
        std::cout << "ptosim: listening on " << options.address << ':' << options.port << std::endl;
        try {
            server.Run();
        } catch (...) {
            stopRequested = true;
            model.join();
            throw;
        }
        model.join();
        std::cout << "ptosim: stopped" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ptosim: " << e.what() << std::endl;
        return 1;
    }
}
