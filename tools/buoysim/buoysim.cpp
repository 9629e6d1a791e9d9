// Simulated buoy at sea: the NAV440 unit, the LabJack UE9 and the PTO
// controller box, all driven by one model of the buoy in the waves, so that
// what the logger reads follows from the load it sets. Runs until SIGINT or
// SIGTERM (or for --duration seconds), then removes its NAV440 link.
// SIGUSR1 takes the PTO box off the network, SIGUSR2 brings it back; SIGHUP
// unplugs the NAV440 line for a while.

#include <getopt.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "BuoySimulation.h"
#include "NAV440_Stream.h"
#include "OptionNumbers.h"
#include "PtoServer.h"
#include "Ue9Server.h"

namespace {

std::atomic<bool> stopRequested(false);
std::atomic<bool> ptoDown(false);
std::atomic<bool> wake(false);
std::atomic<bool> navUnplug(false);

void requestStop() {
    stopRequested = true;
    wake = true;
}

sigset_t controlSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGHUP}) sigaddset(&set, number);
    return set;
}

// Called before any thread starts, so that every thread inherits the mask
// and the signals reach only the thread that waits for them: no thread is
// interrupted in the middle of its work.
void blockSignals() {
    const sigset_t set = controlSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);
}

// Turns the signals into the flags the devices and the model watch, until
// the simulation stops.
void takeSignals() {
    const sigset_t set = controlSignals();
    const timespec slice = {0, 100000000};
    while (!stopRequested) {
        const int number = sigtimedwait(&set, nullptr, &slice);
        if (number == SIGUSR1) ptoDown = true;
        if (number == SIGUSR2) ptoDown = false;
        if (number == SIGHUP) navUnplug = true;
        if (number == SIGINT || number == SIGTERM) stopRequested = true;
        // The PTO box wakes for its own signals only: a wake-up drops its
        // connection, which an unplugged NAV440 line must not do.
        if (number > 0 && number != SIGHUP) wake = true;
    }
}

// About 1.1 ms per reply keeps the logger's control loop near the 105
// cycles per second its controllers assume.
const uint32_t Ue9LatencyMicroseconds = 1100;

const char* const Usage =
    "Usage: buoysim [options] <NAV440 link path>\n"
    "  --sea KIND          regular, pm (Pierson-Moskowitz) or jonswap (default regular)\n"
    "  --height M          wave height, or significant height of an irregular sea (default 1.0)\n"
    "  --period S          wave period, or peak period of an irregular sea (default 6.0)\n"
    "  --gamma G           JONSWAP peak enhancement factor (default 3.3)\n"
    "  --components N      wave components of an irregular sea (default 200)\n"
    "  --seed N            seed of the wave phases (default 1)\n"
    "  --ramp S            seconds over which the sea builds up (default 10)\n"
    "  --nav-rate N        NavigationData1 packets per second (default 100)\n"
    "  --nav-bad-crc-every N  give every Nth NavigationData1 packet a wrong CRC (default 0: never)\n"
    "  --nav-noise-every N    send noise bytes before every Nth NavigationData1 packet (default 0: never)\n"
    "  --ue9-address A     listen for the logger's LabJack connection here (default " LOGGER_LABJACK_ADDRESS ")\n"
    "  --ue9-port N        (default 52360)\n"
    "  --pto-address A     listen for the logger's PTO box connection here (default " LOGGER_PTO_ADDRESS ")\n"
    "  --pto-port N        (default 667)\n"
    "  --status-every S    seconds between status lines (default 5; 0: none)\n"
    "  --duration S        stop by itself after S seconds (default: run until SIGINT or SIGTERM)\n"
    "  --nav-unplugged-ms N   how long the NAV440 line stays away after SIGHUP (default 3000)\n"
    "  --ue9-latency-file F   take the UE9's reply delay in microseconds from file F before each reply\n"
    "  --pto-delay-file F     take the PTO box's reply delay in ms from file F before each reply\n"
    "SIGUSR1 takes the PTO box off the network, SIGUSR2 brings it back; SIGHUP unplugs the NAV440 line.\n";

struct Options {
    SeaState sea;
    std::string link;
    uint32_t navRate = 100;
    uint32_t navBadCrcEvery = 0;
    uint32_t navNoiseEvery = 0;
    std::string ue9Address = LOGGER_LABJACK_ADDRESS;
    uint16_t ue9Port = 52360;
    std::string ptoAddress = LOGGER_PTO_ADDRESS;
    uint16_t ptoPort = 667;
    double statusSeconds = 5;
    double duration = 0;
    uint32_t navUnpluggedMs = 3000;
    std::string ue9LatencyFile;
    std::string ptoDelayFile;
};

uint64_t whole(const std::string& text, uint64_t minimum, uint64_t maximum) {
    return WholeOption(text, minimum, maximum);
}

double number(const std::string& text, double minimum) { return RealOption(text, minimum, 1e6); }

SeaKind seaKind(const std::string& name) {
    if (name == "regular") return SeaKind::Regular;
    if (name == "pm") return SeaKind::PiersonMoskowitz;
    if (name == "jonswap") return SeaKind::Jonswap;
    throw std::invalid_argument("unknown sea '" + name + "' (regular, pm or jonswap)");
}

Options parse(int argc, char** argv) {
    enum { Sea = 1, Height, Period, Gamma, Components, Seed, Ramp, NavRate, Ue9Address, Ue9Port, PtoAddress,
           PtoPort, StatusEvery, Duration, NavBadCrc, NavNoise, NavUnplugged, Ue9LatencyFile, PtoDelayFile };
    static const option Long[] = {{"sea", required_argument, nullptr, Sea},
                                  {"height", required_argument, nullptr, Height},
                                  {"period", required_argument, nullptr, Period},
                                  {"gamma", required_argument, nullptr, Gamma},
                                  {"components", required_argument, nullptr, Components},
                                  {"seed", required_argument, nullptr, Seed},
                                  {"ramp", required_argument, nullptr, Ramp},
                                  {"nav-rate", required_argument, nullptr, NavRate},
                                  {"ue9-address", required_argument, nullptr, Ue9Address},
                                  {"ue9-port", required_argument, nullptr, Ue9Port},
                                  {"pto-address", required_argument, nullptr, PtoAddress},
                                  {"pto-port", required_argument, nullptr, PtoPort},
                                  {"status-every", required_argument, nullptr, StatusEvery},
                                  {"duration", required_argument, nullptr, Duration},
                                  {"nav-bad-crc-every", required_argument, nullptr, NavBadCrc},
                                  {"nav-noise-every", required_argument, nullptr, NavNoise},
                                  {"nav-unplugged-ms", required_argument, nullptr, NavUnplugged},
                                  {"ue9-latency-file", required_argument, nullptr, Ue9LatencyFile},
                                  {"pto-delay-file", required_argument, nullptr, PtoDelayFile},
                                  {nullptr, 0, nullptr, 0}};
    Options o;
    opterr = 0;
    int c;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): options are read before any thread starts
    while ((c = getopt_long(argc, argv, "", Long, nullptr)) != -1) {
        switch (c) {
            case Sea: o.sea.kind = seaKind(optarg); break;
            case Height: o.sea.height = number(optarg, 0); break;
            case Period: o.sea.period = number(optarg, 0.5); break;
            case Gamma: o.sea.gamma = number(optarg, 1); break;
            case Components: o.sea.components = static_cast<uint32_t>(whole(optarg, 1, 100000)); break;
            case Seed: o.sea.seed = static_cast<uint32_t>(whole(optarg, 0, 4294967295UL)); break;
            case Ramp: o.sea.rampDuration = number(optarg, 0); break;
            case NavRate: o.navRate = static_cast<uint32_t>(whole(optarg, 1, 1000)); break;
            case Ue9Address: o.ue9Address = optarg; break;
            case Ue9Port: o.ue9Port = static_cast<uint16_t>(whole(optarg, 1, 65535)); break;
            case PtoAddress: o.ptoAddress = optarg; break;
            case PtoPort: o.ptoPort = static_cast<uint16_t>(whole(optarg, 1, 65535)); break;
            case StatusEvery: o.statusSeconds = number(optarg, 0); break;
            case Duration: o.duration = number(optarg, 0); break;
            case NavBadCrc: o.navBadCrcEvery = static_cast<uint32_t>(whole(optarg, 0, 1000000)); break;
            case NavNoise: o.navNoiseEvery = static_cast<uint32_t>(whole(optarg, 0, 1000000)); break;
            case NavUnplugged: o.navUnpluggedMs = static_cast<uint32_t>(whole(optarg, 0, 3600000)); break;
            case Ue9LatencyFile: o.ue9LatencyFile = optarg; break;
            case PtoDelayFile: o.ptoDelayFile = optarg; break;
            default: throw std::invalid_argument(std::string("unknown option: ") + argv[optind - 1]);
        }
    }
    if (optind != argc - 1) throw std::invalid_argument("one NAV440 link path is needed");
    o.link = argv[optind];
    return o;
}

// The first failure of any thread ends the simulation; it is reported once
// all threads have stopped.
class Failure {
public:
    template <typename Work>
    void Guard(Work work) {
        try {
            work();
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> guard(_lock);
            if (_message.empty()) _message = e.what();
            requestStop();
        }
    }
    std::string Message() {
        std::lock_guard<std::mutex> guard(_lock);
        return _message;
    }

private:
    std::mutex _lock;
    std::string _message;
};

int simulate(const Options& o) {
    const BuoyParameters parameters;
    Ue9Device ue9;
    PtoBox box;
    Ue9Server ue9Server(o.ue9Address, o.ue9Port, ue9, Ue9LatencyMicroseconds, "");
    ue9Server.SetLatencyFile(o.ue9LatencyFile);
    PtoServerOptions ptoOptions;
    ptoOptions.address = o.ptoAddress;
    ptoOptions.port = o.ptoPort;
    ptoOptions.delayFile = o.ptoDelayFile;
    PtoServer ptoServer(ptoOptions, box, stopRequested, ptoDown, wake);
    NAV440_StreamOptions navOptions;
    navOptions.rate = o.navRate;
    navOptions.badCrcEvery = o.navBadCrcEvery;
    navOptions.noiseEvery = o.navNoiseEvery;
    navOptions.unplug = &navUnplug;
    navOptions.unpluggedMilliseconds = o.navUnpluggedMs;
    NAV440_Stream nav(o.link, navOptions);
    BuoySimulation simulation(o.sea, parameters, ue9, box, o.statusSeconds, std::cout);

    std::cout << "buoysim: sea " << Describe(o.sea) << ", natural heave period "
              << simulation.NaturalPeriod() << " s" << std::endl;
    std::cout << "buoysim: running: NAV440 on " << o.link << " (" << nav.SlavePath() << "), UE9 on "
              << o.ue9Address << ':' << o.ue9Port << ", PTO box on " << o.ptoAddress << ':' << o.ptoPort
              << std::endl;

    Failure failure;
    std::thread signalThread(takeSignals);
    std::thread ue9Thread([&] { failure.Guard([&] { ue9Server.Run(stopRequested); }); });
    std::thread ptoThread([&] { failure.Guard([&] { ptoServer.Run(); }); });
    std::thread modelThread([&] {
        failure.Guard([&] {
            simulation.Run(stopRequested, o.duration);
            requestStop();
        });
    });
    failure.Guard([&] { nav.Run(simulation, stopRequested); });
    requestStop();
    modelThread.join();
    ptoThread.join();
    ue9Thread.join();
    signalThread.join();

    if (!failure.Message().empty()) {
        std::cerr << "buoysim: " << failure.Message() << std::endl;
        return 1;
    }
    std::cout << "buoysim: stopped after " << simulation.Latest().time << " s" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "buoysim: " << e.what() << '\n' << Usage;
        return 2;
    }
    blockSignals();
    try {
        return simulate(options);
    } catch (const std::exception& e) {
        std::cerr << "buoysim: " << e.what() << std::endl;
        return 1;
    }
}
