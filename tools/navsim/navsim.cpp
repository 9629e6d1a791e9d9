// Simulated NAV440 unit: streams NavigationData1 packets on a pseudo-terminal
// whose slave end is reachable under the link path given, until the count is
// reached or SIGINT/SIGTERM arrives; then removes the link. SIGHUP unplugs
// the line: the pseudo-terminal closes and a new one takes its place under
// the link after --unplugged-ms.

#include <getopt.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include "NAV440_Stream.h"
#include "OptionNumbers.h"
#include "NavigationModel.h"

namespace {

std::atomic<bool> stopRequested(false);
std::atomic<bool> unplugRequested(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the flags are set from a signal handler");

void requestStop(int) { stopRequested = true; }
void requestUnplug(int) { unplugRequested = true; }

const char* const Usage =
    "Usage: navsim [options] <link path>\n"
    "  --rate N           NavigationData1 packets per second (default 100)\n"
    "  --count N          stop after N of them (default: run until SIGINT or SIGTERM)\n"
    "  --seed N           seed of the motion and of the faults (default 1)\n"
    "  --record FILE      write the payload of each intact NavigationData1 packet as a hex line\n"
    "  --bad-crc-every N  give every Nth NavigationData1 packet a wrong CRC\n"
    "  --noise-every N    send noise bytes before every Nth NavigationData1 packet\n"
    "  --other-every N    send a packet of another type before every Nth\n"
    "  --empty-every N    send a NavigationData1 packet of length 0 before every Nth\n"
    "  --pause-every N    fall silent before every Nth\n"
    "  --pause-ms N       length of each silence in milliseconds (default 1500)\n"
    "  --delay-ms N       silence before the first packet in milliseconds (default 0)\n"
    "  --unplugged-ms N   how long the line stays away after SIGHUP (default 3000)\n"
    "SIGHUP unplugs the line: the pseudo-terminal closes, then a new one comes under the link.\n";

uint64_t number(const char* text, uint64_t maximum) { return WholeOption(text, 0, maximum); }

uint32_t number32(const char* text) {
    return static_cast<uint32_t>(WholeOption(text, 0, std::numeric_limits<uint32_t>::max()));
}

std::string parse(int argc, char** argv, NAV440_StreamOptions& options) {
    enum { Rate = 1, Count, Seed, Record, BadCrc, Noise, Other, Empty, PauseEvery, PauseMs, DelayMs, UnpluggedMs };
    static const option Long[] = {{"rate", required_argument, nullptr, Rate},
                                  {"count", required_argument, nullptr, Count},
                                  {"seed", required_argument, nullptr, Seed},
                                  {"record", required_argument, nullptr, Record},
                                  {"bad-crc-every", required_argument, nullptr, BadCrc},
                                  {"noise-every", required_argument, nullptr, Noise},
                                  {"other-every", required_argument, nullptr, Other},
                                  {"empty-every", required_argument, nullptr, Empty},
                                  {"pause-every", required_argument, nullptr, PauseEvery},
                                  {"pause-ms", required_argument, nullptr, PauseMs},
                                  {"delay-ms", required_argument, nullptr, DelayMs},
                                  {"unplugged-ms", required_argument, nullptr, UnpluggedMs},
                                  {nullptr, 0, nullptr, 0}};
    opterr = 0;
    int c;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): options are read before any thread starts
    while ((c = getopt_long(argc, argv, "", Long, nullptr)) != -1) {
        switch (c) {
            case Rate: options.rate = static_cast<double>(number(optarg, 100000)); break;
            case Count: options.count = number(optarg, std::numeric_limits<uint64_t>::max()); break;
            case Seed: options.seed = number32(optarg); break;
            case Record: options.recordPath = optarg; break;
            case BadCrc: options.badCrcEvery = number32(optarg); break;
            case Noise: options.noiseEvery = number32(optarg); break;
            case Other: options.otherEvery = number32(optarg); break;
            case Empty: options.emptyEvery = number32(optarg); break;
            case PauseEvery: options.pauseEvery = number32(optarg); break;
            case PauseMs: options.pauseMilliseconds = number32(optarg); break;
            case DelayMs: options.delayMilliseconds = number32(optarg); break;
            case UnpluggedMs: options.unpluggedMilliseconds = number32(optarg); break;
            default: throw std::invalid_argument(std::string("unknown option: ") + argv[optind - 1]);
        }
    }
    if (optind != argc - 1) throw std::invalid_argument("one link path is needed");
    if (options.rate == 0) throw std::invalid_argument("the rate must be at least 1");
    return argv[optind];
}

void installStopHandlers() {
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
    try {
        link = parse(argc, argv, options);
    } catch (const std::exception& e) {
        std::cerr << "navsim: " << e.what() << '\n' << Usage;
        return 2;
    }
    options.unplug = &unplugRequested;
    installStopHandlers();
    try {
        NavigationModel model(options.seed, options.rate);
        NAV440_Stream stream(link, options);
        std::cout << "navsim: streaming on " << link << " (" << stream.SlavePath() << ")" << std::endl;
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
