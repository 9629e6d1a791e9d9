// Simulated buoy at sea: the NAV440 unit, the LabJack UE9 and the PTO
// controller box, all driven by one model of the buoy in the waves, so that
// what the logger reads follows from the load it sets. Runs until SIGINT or
// SIGTERM (or for --duration seconds), then removes its NAV440 link.
// SIGUSR1 takes the PTO box off the network, SIGUSR2 brings it back; SIGHUP
// unplugs the NAV440 line for a while.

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
#include "Messages.h"
#include "NAV440_Stream.h"
#include "PtoServer.h"
#include "ToolOptions.h"
#include "Ue9Server.h"
#include "labjack_messages.h"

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

struct Options {
    SeaState sea;
    std::string link;
    uint32_t navRate = 100;
    uint32_t navBadCrcEvery = 0;
    uint32_t navNoiseEvery = 0;
    std::string ue9Address = LOGGER_LABJACK_ADDRESS;
    uint16_t ue9Port = LabjackTCP_port;
    std::string ptoAddress = LOGGER_PTO_ADDRESS;
    uint16_t ptoPort = PTO_Port;
    double statusSeconds = 5;
    double duration = 0;
    uint32_t navUnpluggedMs = 3000;
    std::string ue9LatencyFile;
    std::string ptoDelayFile;
};

SeaKind seaKind(const std::string& name) {
    if (name == "regular") return SeaKind::Regular;
    if (name == "pm") return SeaKind::PiersonMoskowitz;
    if (name == "jonswap") return SeaKind::Jonswap;
    throw std::invalid_argument("unknown sea '" + name + "' (regular, pm or jonswap)");
}

// Returns -1 when buoysim goes on, else the status to end with.
int parse(int argc, char** argv, Options& o) {
    ToolOptions command("buoysim",
                        "Simulated buoy at sea: the NAV440 unit, the LabJack UE9 and the PTO controller box, driven\n"
                        "by one model of the buoy in the waves, until SIGINT or SIGTERM (or --duration).\n"
                        "SIGUSR1 takes the PTO box off the network, SIGUSR2 brings it back; SIGHUP unplugs the\n"
                        "NAV440 line.");
    command.Custom("--sea", [&o](const std::string& text) { o.sea.kind = seaKind(text); }, "KIND",
                   "regular, pm (Pierson-Moskowitz) or jonswap (default regular)");
    command.Real("--height", o.sea.height, 0, 1e6,
                 "wave height, or significant height of an irregular sea, in m (default 1.0)");
    command.Real("--period", o.sea.period, 0.5, 1e6, "wave period, or peak period of an irregular sea, in s (default 6.0)");
    command.Real("--gamma", o.sea.gamma, 1, 1e6, "JONSWAP peak enhancement factor (default 3.3)");
    command.Whole("--components", o.sea.components, 1, 100000, "wave components of an irregular sea (default 200)");
    command.Whole("--seed", o.sea.seed, 0, 4294967295UL, "seed of the wave phases (default 1)");
    command.Real("--ramp", o.sea.rampDuration, 0, 1e6, "seconds over which the sea builds up (default 10)");
    command.Whole("--nav-rate", o.navRate, 1, 1000, "NavigationData1 packets per second (default 100)");
    command.Whole("--nav-bad-crc-every", o.navBadCrcEvery, 0, 1000000,
                  "give every Nth NavigationData1 packet a wrong CRC (default 0: never)");
    command.Whole("--nav-noise-every", o.navNoiseEvery, 0, 1000000,
                  "send noise bytes before every Nth NavigationData1 packet (default 0: never)");
    command.Address("--ue9-address", o.ue9Address,
                    "listen for the logger's LabJack connection here (default " LOGGER_LABJACK_ADDRESS ")");
    command.Port("--ue9-port", o.ue9Port, "(default " + std::to_string(LabjackTCP_port) + ")");
    command.Address("--pto-address", o.ptoAddress,
                    "listen for the logger's PTO box connection here (default " LOGGER_PTO_ADDRESS ")");
    command.Port("--pto-port", o.ptoPort, "(default " + std::to_string(PTO_Port) + ")");
    command.Real("--status-every", o.statusSeconds, 0, 1e6, "seconds between status lines (default 5; 0: none)");
    command.Real("--duration", o.duration, 0, 1e6,
                 "stop by itself after S seconds (default: run until SIGINT or SIGTERM)");
    command.Whole("--nav-unplugged-ms", o.navUnpluggedMs, 0, 3600000,
                  "how long the NAV440 line stays away after SIGHUP (default 3000)");
    command.Text("--ue9-latency-file", o.ue9LatencyFile,
                 "take the UE9's reply delay in microseconds from file F before each reply")
        .TypeName("F");
    command.Text("--pto-delay-file", o.ptoDelayFile, "take the PTO box's reply delay in ms from file F before each reply")
        .TypeName("F");
    command.Text("link", o.link, "NAV440 link path").Required();
    return command.Parse(argc, argv);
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
    const int status = parse(argc, argv, options);
    if (status >= 0) return status;
    blockSignals();
    try {
        return simulate(options);
    } catch (const std::exception& e) {
        std::cerr << "buoysim: " << e.what() << std::endl;
        return 1;
    }
}
