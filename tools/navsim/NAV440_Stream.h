#ifndef TOOLS_NAV440_STREAM_H
#define TOOLS_NAV440_STREAM_H

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NavigationSource.h"
#include "PseudoTerminal.h"

struct NAV440_StreamOptions {
    double rate = 100;  // NavigationData1 packets per second
    uint64_t count = 0;  // stop after this many; 0 runs until stopped
    uint32_t seed = 1;  // of the injected faults
    // Faults, each before or on every Nth NavigationData1 packet; 0 is off.
    uint32_t badCrcEvery = 0;  // that packet's CRC is wrong
    uint32_t noiseEvery = 0;  // a burst of noise bytes before it
    uint32_t otherEvery = 0;  // a packet of another type before it
    uint32_t emptyEvery = 0;  // a NavigationData1 packet of length 0 before it
    uint32_t pauseEvery = 0;  // silence before it
    uint32_t pauseMilliseconds = 1500;
    uint32_t delayMilliseconds = 0;  // silence before the first packet
    std::string recordPath;  // one hex line per intact NavigationData1 payload
    // When set true (by a signal), the line is unplugged: the pseudo-terminal
    // closes, as an adapter pulled out would, and a new one comes under the
    // same link after unpluggedMilliseconds. The stream sets it back.
    std::atomic<bool>* unplug = nullptr;
    uint32_t unpluggedMilliseconds = 3000;
};

// What went out on the line.
struct NAV440_StreamCounts {
    uint64_t navigation = 0;  // intact NavigationData1 packets
    uint64_t badCrc = 0;
    uint64_t empty = 0;
    uint64_t other = 0;
    uint64_t noiseBytes = 0;
    uint64_t pauses = 0;
    uint64_t dropped = 0;  // packets a full line could not take
    uint64_t unplugs = 0;
};

// A NAV440 unit on a pseudo-terminal: streams NavigationData1 packets with
// payloads from a NavigationSource at a fixed rate, with the faults a real
// line shows. Like the unit, it never waits for a reader: while the line's
// buffer is full, whole packets are dropped. Injected faults are placed so
// that a reader which skips unwanted packets never loses a wanted one.
class NAV440_Stream {
public:
    // Opens the pseudo-terminal and its link; throws std::runtime_error.
    NAV440_Stream(const std::string& linkPath, const NAV440_StreamOptions& options);

    NAV440_Stream(const NAV440_Stream&) = delete;
    NAV440_Stream& operator=(const NAV440_Stream&) = delete;

    const std::string& SlavePath() const { return _line->SlavePath(); }

    // Streams until the count is reached or stop turns true. After the last
    // counted packet it waits a little for a reader to take what is queued.
    void Run(NavigationSource& source, const std::atomic<bool>& stop);

    const NAV440_StreamCounts& Counts() const { return _counts; }

private:
    // Opens a new pseudo-terminal under the link; throws std::runtime_error.
    void plugIn();
    // Closes the line, waits, and plugs a new one in; false if stopped.
    bool unplug(const std::atomic<bool>& stop);
    void sendTick(NavigationSource& source, uint64_t tick);
    void sendNavigation(const N1_Rep& payload, bool badCrc);
    void sendNoise();
    void sendOther();
    bool send(const std::vector<uint8_t>& bytes);
    void flushPending();
    void drain(const std::atomic<bool>& stop);
    void record(const N1_Rep& payload);
    // Sleeps until the monotonic deadline in nanoseconds; false if stopped.
    static bool sleepUntil(int64_t deadline, const std::atomic<bool>& stop);
    static int64_t now();
    static bool every(uint32_t n, uint64_t tick) { return n != 0 && tick % n == 0; }

    NAV440_StreamOptions _options;
    std::string _linkPath;
    std::unique_ptr<PseudoTerminal> _line;
    std::mt19937 _random;
    std::ofstream _record;
    std::vector<uint8_t> _pending;  // rest of a packet the line took only in part
    NAV440_StreamCounts _counts;
};

#endif
