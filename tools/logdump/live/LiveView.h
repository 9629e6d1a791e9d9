#ifndef TOOLS_LIVEVIEW_H
#define TOOLS_LIVEVIEW_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LiveFeed.h"

class LiveServer;

// What --serve and --monitor ask for.
struct LiveSettings {
    bool serve = false;
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    bool monitor = false;
    std::string source;  // how the health figures name the source
};

// "8080" or "127.0.0.1:8080" (dotted IPv4, no name look-up); throws
// std::invalid_argument.
void ReadServeAddress(const std::string& text, LiveSettings& settings);

// Whether this build has the server and the curses terminal view.
bool LiveServerAvailable();
bool LiveMonitorHasCurses();

// The live views of one source: the page server and the terminal view, as
// asked, fed by the caller through Feed().
class LiveView {
public:
    // Throws std::runtime_error when the server cannot start.
    explicit LiveView(const LiveSettings& settings);
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    LiveFeed& Feed() { return _feed; }
    // The operator left the terminal view ('q').
    bool Quit() const { return _quit; }
    // After the source has ended: keeps the views up until stop or Quit.
    void Hold(const std::atomic<bool>& stop);

private:
    void monitor();

    LiveFeed _feed;
    std::unique_ptr<LiveServer> _server;
    std::atomic<bool> _quit{false}, _ending{false};
    std::thread _monitor;
};

// Plays stored records at the pace of their time stamps (rate times faster)
// into a live view, as the logger sent them; between runs at most a second.
class LivePacer {
public:
    LivePacer(double rate, const std::atomic<bool>& stop, const LiveView& view);
    // Waits for the record's moment; false when stopped.
    bool Wait(const LogEntryRep& record);
    void StartRun() { _anchored = false; }

private:
    using Clock = std::chrono::steady_clock;
    double _rate;
    const std::atomic<bool>& _stop;
    const LiveView& _view;
    bool _anchored = false, _any = false;
    Clock::time_point _anchor;
    double _anchorTime = 0, _lastTime = 0;
};

#endif
