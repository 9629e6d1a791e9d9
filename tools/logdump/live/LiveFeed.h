#ifndef TOOLS_LIVEFEED_H
#define TOOLS_LIVEFEED_H

#include <chrono>
#include <condition_variable>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Messages.h"

// What the live views draw: the health of the record stream and, for each
// viewer, the plotted values decimated to what its plots can show. One
// source (datagrams or a replay) feeds it; any number of viewers read it.
// A viewer that does not keep up loses frames, never memory or the source's
// time: each has a bounded queue, and what falls off it is counted.

// The plotted values, in this order in every frame.
struct LiveChannel {
    const char* name;   // "piston", "electrical_power", ...
    const char* label;  // "piston position"
    const char* units;  // from the record field table
};
constexpr size_t LiveChannelCount = 9;
const std::vector<LiveChannel>& LiveChannels();

struct LiveHealth {
    bool any = false;               // a record has arrived
    double recordsPerSecond = 0;    // arrivals over the last few seconds
    double sinceLast = 0;           // s since the last record arrived
    uint64_t records = 0;           // in this run
    uint64_t gaps = 0, missing = 0; // sequence gaps in this run and records they lack
    double ptoShare = 0;            // share of this run's records with a PTO box reply
    double latitude = 0, longitude = 0;
    double positionAge = 0;         // s of record time since the position last changed
    std::string controller, latching;
    uint64_t sequence = 0;
    double time = 0;                // stamp of the latest record, s since 1970
    uint64_t runs = 0;              // runs seen (a restart begins a new one)
    double sinceRestart = -1;       // s since the stream last restarted; -1 never
    uint64_t badDatagrams = 0;
    uint64_t lastBadSize = 0;
    bool stopped = false;           // nothing arrived for StoppedAfter
    bool sourceEnded = false;       // a replay played its last record
    uint64_t viewers = 0, droppedFrames = 0;
    std::string source;
};

class LiveFeed {
public:
    using Clock = std::chrono::steady_clock;
    // A stream is stopped when no record came for this long.
    static constexpr double StoppedAfter = 1.0;
    // The longest window a viewer may ask for, s, and the most points.
    static constexpr double LongestWindow = 1800;
    static constexpr int MostPoints = 4000;
    // Frames a viewer may have waiting before the oldest is dropped.
    static constexpr size_t QueuedFrames = 64;

    struct Viewer;

    explicit LiveFeed(std::string source);

    // From the source.
    void Record(const LogEntryRep& record);
    void BadDatagram(size_t bytes);
    void RunEnded();     // the logger's end datagram
    void SourceEnded();  // a replay has no more records

    LiveHealth Health() const;
    std::string HealthJson() const;

    // A viewer of the last window seconds drawn on points pixels: one point
    // per window/points seconds of record time, or every record when full.
    // only: channel names to send (empty: all). The first frame holds the
    // history of the window.
    std::shared_ptr<Viewer> Subscribe(double window, int points, bool full, const std::vector<std::string>& only);
    void Unsubscribe(const std::shared_ptr<Viewer>& viewer);
    // The next frame for the viewer, waiting up to timeout; "" when none.
    // Frames are server-sent events, whole.
    std::string NextFrame(const std::shared_ptr<Viewer>& viewer, std::chrono::milliseconds timeout);
    uint64_t Dropped(const std::shared_ptr<Viewer>& viewer) const;

    // Turns what came since the last tick into each viewer's frame, and the
    // health into one every second. Called about ten times a second.
    void Tick();
    // Ends every viewer's wait.
    void Close();

private:
    struct Sample {
        double time;
        uint64_t sequence;
        // Fixed size: half an hour of samples is kept, without an
        // allocation each.
        std::array<float, LiveChannelCount> values;
    };
    void startRun();
    LiveHealth healthLocked(Clock::time_point now) const;
    static std::string healthJson(const LiveHealth& health);
    void push(Viewer& viewer, std::string frame);
    static Sample sample(const LogEntryRep& record);

    mutable std::mutex _mutex;
    std::condition_variable _arrived;
    std::string _source;
    std::deque<Sample> _history;   // the longest window, for a new viewer
    std::deque<Clock::time_point> _arrivals;  // the last few seconds
    std::vector<std::shared_ptr<Viewer>> _viewers;
    bool _any = false, _inRun = false, _sourceEnded = false, _closed = false;
    uint64_t _runRecords = 0, _runReplies = 0, _gaps = 0, _missing = 0, _lastSequence = 0, _runs = 0;
    uint64_t _badDatagrams = 0, _lastBadSize = 0, _droppedGone = 0;
    double _latitude = 0, _longitude = 0, _positionSince = 0, _lastTime = 0;
    uint32_t _controller = 0, _latching = 0;
    Clock::time_point _lastArrival, _lastRestart;
    bool _restarted = false;
    Clock::time_point _lastHealthFrame;
};

#endif
