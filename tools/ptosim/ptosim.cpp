// Simulated PTO controller box: answers the logger's request text with a
// 44-byte record whose piston moves like that of a heaving buoy, until
// SIGINT or SIGTERM. SIGUSR1 takes the box off the network (the connection
// drops and new ones are refused), SIGUSR2 brings it back.

#include <signal.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "Messages.h"
#include "PtoBox.h"
#include "PtoServer.h"
#include "ToolOptions.h"

namespace {

// These are handed to PtoServer by reference. stopRequested ends both the server loop and the
// piston thread, downRequested takes the box off the network, and wake lets a blocking wait return
// so it rechecks the other two.
std::atomic<bool> stopRequested(false);
std::atomic<bool> downRequested(false);
std::atomic<bool> wake(false);
// A signal handler may only touch lock-free atomics, so the build stops where an atomic bool would
// need a lock.
static_assert(std::atomic<bool>::is_always_lock_free, "the flags are set from signal handlers");

// Any of the four signals sets wake, even a repeated SIGUSR1 that changes nothing, so the server
// reevaluates the flags after every signal.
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
    // sa_flags stays zero, so SA_RESTART is not set and system calls interrupted by these signals
    // are not restarted. SIGPIPE is then ignored, so a write to a client that has closed returns
    // an error instead of ending the process.
    for (int number : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaction(number, &action, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);
}

// Amplitude is in inches and period in seconds; the defaults match the help text.
struct Motion {
    double amplitude = 8.0;
    double period = 7.0;
};

// Returns -1 when ptosim goes on, else the status to end with.
int parse(int argc, char** argv, PtoServerOptions& options, Motion& motion) {
    ToolOptions command("ptosim", "Simulated PTO controller box: answers the logger's request with a 44-byte record\n"
                                  "whose piston moves like that of a heaving buoy, until SIGINT or SIGTERM.\n"
                                  "SIGUSR1 takes the box off the network, SIGUSR2 brings it back.");
    command.Address("--address", options.address, "listen on this IPv4 address (default " LOGGER_PTO_ADDRESS ")");
    command.Port("--port", options.port, "TCP port (default " + std::to_string(PTO_Port) + ")");
    // The lower bound of numeric_limits<double>::min() rejects zero and negatives, so movePiston
    // never divides by a zero period.
    command.Real("--amplitude", motion.amplitude, std::numeric_limits<double>::min(), 1e6,
                 "piston stroke amplitude in inches (default 8)");
    command.Real("--period", motion.period, std::numeric_limits<double>::min(), 1e6,
                 "wave period in seconds (default 7)");
    // The upper bound of 600000 ms is ten minutes.
    command.Whole("--delay-ms", options.delayMilliseconds, 0, 600000, "wait before each reply");
    command.Text("--delay-file", options.delayFile,
                 "take that wait in ms from file F before each reply, so it can be changed while the box runs "
                 "(--delay-ms while F holds no number)")
        .TypeName("F");
    command.Whole("--withhold-after", options.withholdAfter, 0, std::numeric_limits<uint64_t>::max(),
                  "answer only the first N requests, then keep silent");
    command.Text("--trace", options.tracePath, "one line per request, with the reply bytes in hex").TypeName("FILE");
    return command.Parse(argc, argv);
}

// Moves the piston sinusoidally until stopped.
void movePiston(PtoBox& box, const Motion& motion) {
    // steady_clock keeps the phase unaffected by changes to the wall clock.
    const auto start = std::chrono::steady_clock::now();
    while (!stopRequested) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With amplitude 8 and period 7, at t = 1.75 s the sine's argument is π/2 and the piston
        // is at 8 inches; at t = 5.25 s it is at -8. Sampling every 5 ms gives about 1400 updates
        // per period.
        box.SetPistonDistance(motion.amplitude * std::sin(2 * M_PI * t / motion.period));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    PtoServerOptions options;
    options.address = LOGGER_PTO_ADDRESS;
    Motion motion;
    const int status = parse(argc, argv, options, motion);
    // A non-negative status, from help or a bad option, ends the program before any socket or
    // thread exists.
    if (status >= 0) return status;
    try {
        installSignals();
        PtoBox box;
        // The constructor opens the listener, so a port that cannot be bound throws before the
        // model thread starts, and the outer catch reports it with status 1.
        PtoServer server(options, box, stopRequested, downRequested, wake);
        std::thread model(movePiston, std::ref(box), motion);
        std::cout << "ptosim: listening on " << options.address << ':' << options.port << std::endl;
        // If Run throws, the model thread must still be joined, since destroying a joinable
        // std::thread calls std::terminate. Setting stopRequested first is what makes movePiston
        // return.
        try {
            server.Run();
        } catch (...) {
            stopRequested = true;
            model.join();
            throw;
        }
        // Run returns only once stopRequested is set, which also ends movePiston's loop.
        model.join();
        std::cout << "ptosim: stopped" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ptosim: " << e.what() << std::endl;
        return 1;
    }
}
