// Simulated NAV440 unit: streams NavigationData1 packets on a pseudo-terminal
// whose slave end is reachable under the link path given, until the count is
// reached or SIGINT/SIGTERM arrives; then removes the link. SIGHUP unplugs
// the line: the pseudo-terminal closes and a new one takes its place under
// the link after --unplugged-ms.

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include "NAV440_Stream.h"
#include "NavigationModel.h"
#include "ToolOptions.h"

namespace {

// Set only by the signal handlers: the stream polls stopRequested as its stop flag and clears
// unplugRequested after each unplug.
std::atomic<bool> stopRequested(false);
std::atomic<bool> unplugRequested(false);
// A handler may only store to an atomic that needs no lock, so the build fails where that does not
// hold.
static_assert(std::atomic<bool>::is_always_lock_free, "the flags are set from a signal handler");

void requestStop(int) { stopRequested = true; }
void requestUnplug(int) { unplugRequested = true; }

// Every is the uint32_t maximum, used as the top of the range for options held in uint32_t fields
// so a parsed value always fits.
const uint64_t Unlimited = std::numeric_limits<uint64_t>::max();
const uint64_t Every = std::numeric_limits<uint32_t>::max();

// Returns -1 when navsim goes on, else the status to end with.
int parse(int argc, char** argv, NAV440_StreamOptions& options, std::string& link) {
    ToolOptions command("navsim", "Simulated NAV440: streams NavigationData1 packets on a pseudo-terminal whose slave\n"
                                  "end is linked at the path given, until the count is reached or SIGINT or SIGTERM.\n"
                                  "SIGHUP unplugs the line: the pseudo-terminal closes, then a new one comes under the link.");
    // Parsed as a whole number from 1 upward, then stored as a double below; the lower bound meets
    // the stream's demand for a positive rate.
    uint64_t rate = 100;
    command.Whole("--rate", rate, 1, 100000, "NavigationData1 packets per second (default 100)");
    command.Whole("--count", options.count, 0, Unlimited, "stop after N of them (default: run until SIGINT or SIGTERM)");
    command.Whole("--seed", options.seed, 0, Every, "seed of the motion and of the faults (default 1)");
    command.Text("--record", options.recordPath, "write the payload of each intact NavigationData1 packet as a hex line")
        .TypeName("FILE");
    command.Whole("--bad-crc-every", options.badCrcEvery, 0, Every, "give every Nth NavigationData1 packet a wrong CRC");
    command.Whole("--noise-every", options.noiseEvery, 0, Every, "send noise bytes before every Nth NavigationData1 packet");
    command.Whole("--other-every", options.otherEvery, 0, Every, "send a packet of another type before every Nth");
    command.Whole("--empty-every", options.emptyEvery, 0, Every, "send a NavigationData1 packet of length 0 before every Nth");
    command.Whole("--pause-every", options.pauseEvery, 0, Every, "fall silent before every Nth");
    command.Whole("--pause-ms", options.pauseMilliseconds, 0, Every,
                  "length of each silence in milliseconds (default 1500)");
    command.Whole("--delay-ms", options.delayMilliseconds, 0, Every,
                  "silence before the first packet in milliseconds (default 0)");
    command.Whole("--unplugged-ms", options.unpluggedMilliseconds, 0, Every,
                  "how long the line stays away after SIGHUP (default 3000)");
    command.Text("link", link, "path at which the pseudo-terminal's slave end is linked").Required();
    // Negative means go on; otherwise main returns this status without streaming.
    const int status = command.Parse(argc, argv);
    options.rate = static_cast<double>(rate);
    return status;
}

void installStopHandlers() {
    // One structure serves all three signals, only the handler changes; with no flags set, an
    // interrupted sleep returns early and sleepUntil simply checks the flag and the deadline
    // again.
    struct sigaction action = {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = requestUnplug;
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    NAV440_StreamOptions options;
    std::string link;
    const int status = parse(argc, argv, options, link);
    if (status >= 0) return status;
    // Set before the stream is built, since the stream keeps its own copy of the options.
    options.unplug = &unplugRequested;
    installStopHandlers();
    try {
        // Same rate as the stream, so the model's time per packet matches the stream's period.
        NavigationModel model(options.seed, options.rate);
        // Throws if the pseudo-terminal or its link cannot be made, which ends the program with
        // status 1 below.
        NAV440_Stream stream(link, options);
        std::cout << "navsim: streaming on " << link << " (" << stream.SlavePath() << ")" << std::endl;
        // Returns once the count is reached and the line drained, or as soon as a stop signal is
        // seen.
        stream.Run(model, stopRequested);
        const NAV440_StreamCounts& sent = stream.Counts();
        std::cout << "navsim: sent " << sent.navigation << " NavigationData1, " << sent.badCrc << " with a wrong CRC, "
                  << sent.empty << " empty, " << sent.other << " of other types, " << sent.noiseBytes
                  << " noise bytes, " << sent.pauses << " pauses; dropped " << sent.dropped << std::endl;
        if (sent.unplugs > 0) std::cout << "navsim: unplugged " << sent.unplugs << " times" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "navsim: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
