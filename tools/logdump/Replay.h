#ifndef TOOLS_REPLAY_H
#define TOOLS_REPLAY_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "Messages.h"

// Sends stored records again as the logger broadcast them: one datagram per
// record at the pace of their time stamps (rate times faster), an empty
// datagram at the end of each run, and a progress line about once a second.
class Replay {
public:
    // address: dotted IPv4, no name look-up. Throws std::runtime_error.
    Replay(const std::string& address, uint16_t port, double rate, std::ostream& progress,
           const std::atomic<bool>& stop);
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    void StartRun();
    // Waits for the record's moment, then sends it; false when stopped.
    bool Send(const LogEntryRep& record);
    void EndRun();
    // The last progress line, with the totals.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    void send(const void* bytes, size_t count);
    bool waitUntil(Clock::time_point due);
    void report(bool last);

    int _socket;
    std::string _destination;
    double _rate;
    std::ostream& _progress;
    const std::atomic<bool>& _stop;
    bool _tty;
    bool _anchored = false, _inRun = false;
    Clock::time_point _start, _anchor, _lastReport;
    int64_t _anchorMicros = 0;  // record time at the anchor
    int64_t _firstMicros = 0, _lastMicros = 0;
    uint64_t _sent = 0, _runs = 0;
};

#endif
