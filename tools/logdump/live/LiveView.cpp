/*
 * Runs the live views of one source and paces stored records into them. LiveView owns the
 * LiveFeed. It starts a LiveServer on that feed when serving, and a monitor thread when asked. The
 * monitor redraws the health figures every half second: with curses when both input and output are
 * terminals, with ANSI escapes otherwise. The caller pushes records through Feed(), and the 'q'
 * key sets _quit, which callers poll through Quit(). LivePacer holds each stored record until its
 * time stamp, divided by the rate, falls due on a steady clock, with a new anchor for each run.
 */
#include "LiveView.h"

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <regex>
#include <stdexcept>

#include "LiveServer.h"
#include "RecordFields.h"

#ifdef LOGGER_WITH_CURSES
// cppcheck-suppress missingIncludeSystem ; a system header cppcheck does not search
#include <curses.h>
#endif

namespace {

// The terminal view's lines.
std::vector<std::string> monitorLines(const LiveHealth& h) {
    // Every figure comes from the one Health snapshot passed in, so the lines agree with each
    // other.
    std::vector<std::string> lines;
    // A formatted line longer than 199 characters is cut by snprintf.
    char line[200];
    lines.emplace_back("logdump live view: " + h.source);
    std::string state = "waiting for the first record";
    // The first matching state wins: an ended replay, then a stop, then a restart within the last
    // 10 s, then live; with no record yet it stays waiting.
    if (h.sourceEnded) state = "REPLAY FINISHED";
    else if (h.stopped) state = "STOPPED: no record for " + std::to_string(static_cast<long>(h.sinceLast)) + " s";
    else if (h.sinceRestart >= 0 && h.sinceRestart < 10) state = "RESTARTED (run " + std::to_string(h.runs) + ")";
    else if (h.any) state = "live";
    lines.emplace_back("Stream         " + state);
    (void)std::snprintf(line, sizeof line, "Records/s      %-8.1f last record %.2f s ago", h.recordsPerSecond,
                        h.sinceLast);
    lines.emplace_back(line);
    (void)std::snprintf(line, sizeof line, "Sequence       %-8llu gaps %llu (%llu records missing), %llu records this run",
                        static_cast<unsigned long long>(h.sequence), static_cast<unsigned long long>(h.gaps),
                        static_cast<unsigned long long>(h.missing), static_cast<unsigned long long>(h.records));
    lines.emplace_back(line);
    (void)std::snprintf(line, sizeof line, "PTO replies    %.1f %%", 100 * h.ptoShare);
    lines.emplace_back(line);
    (void)std::snprintf(line, sizeof line, "Position       %.6f deg %c %.6f deg %c, unchanged for %.1f s",
                        std::fabs(h.latitude), h.latitude < 0 ? 'S' : 'N', std::fabs(h.longitude),
                        h.longitude < 0 ? 'W' : 'E', h.positionAge);
    // The sign becomes the hemisphere letter: latitude -12.5 prints as 12.500000 deg S.
    lines.emplace_back(line);
    lines.emplace_back("Controller     " + (h.any ? h.controller + ", " + h.latching : std::string("-")));
    char stamp[40] = "-";
    if (h.any) {
        // Seconds since 1970 with the fraction dropped, printed as UTC.
        const time_t seconds = static_cast<time_t>(h.time);
        tm utc{};
        (void)gmtime_r(&seconds, &utc);
        (void)strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    }
    lines.emplace_back(std::string("Latest record  ") + stamp);
    (void)std::snprintf(line, sizeof line, "Bad datagrams  %llu%s", static_cast<unsigned long long>(h.badDatagrams),
                        h.badDatagrams ? (" (last " + std::to_string(h.lastBadSize) + " bytes)").c_str() : "");
    lines.emplace_back(line);
    (void)std::snprintf(line, sizeof line, "Web viewers    %llu, %llu frames dropped",
                        static_cast<unsigned long long>(h.viewers), static_cast<unsigned long long>(h.droppedFrames));
    lines.emplace_back(line);
    return lines;
}

}  // namespace

void ReadServeAddress(const std::string& text, LiveSettings& settings) {
    static const std::regex Form(R"(((\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3}):)?(\d{1,5}))");
    std::smatch match;
    bool good = std::regex_match(text, match, Form);
    for (int k = 2; good && k <= 5 && match[1].matched; ++k) good = std::stoi(match[k]) <= 255;
    // Five digits reach 99999, so anything above 65535 is refused; port 0 passes and lets the
    // server pick.
    if (good) good = std::stoul(match[6]) <= 65535;
    if (!good) throw std::invalid_argument("--serve: '" + text + "' is not PORT or ADDRESS:PORT (dotted IPv4)");
    if (match[1].matched) settings.address = text.substr(0, text.rfind(':'));
    settings.port = static_cast<uint16_t>(std::stoul(match[6]));
    settings.serve = true;
}

bool LiveServerAvailable() { return LiveServer::Available(); }

bool LiveMonitorHasCurses() {
#ifdef LOGGER_WITH_CURSES
    return true;
#else
    return false;
#endif
}

LiveView::LiveView(const LiveSettings& settings) : _feed(settings.source) {
    if (settings.serve) {
        // The server starts before the monitor thread, so if the server cannot start the
        // constructor throws with no thread to join.
        _server = std::make_unique<LiveServer>(_feed, settings.address, settings.port);
        std::cerr << "logdump: live view on " << _server->Url() << std::endl;
    }
    if (settings.monitor) _monitor = std::thread([this] { monitor(); });
}

LiveView::~LiveView() {
    // The monitor sees _ending within one 500 ms wait and is joined before the server goes; the
    // server, which reads _feed, is destroyed before _feed.
    _ending = true;
    if (_monitor.joinable()) _monitor.join();
    _server.reset();
}

void LiveView::Hold(const std::atomic<bool>& stop) {
    // Marks the feed ended so the views show the finished replay, then polls every 100 ms.
    _feed.SourceEnded();
    while (!stop && !_quit) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void LiveView::monitor() {
    const auto every = std::chrono::milliseconds(500);
#ifdef LOGGER_WITH_CURSES
    // Curses only when both input and output are terminals; otherwise the plain redraw below.
    if (::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO)) {
        (void)initscr();
        (void)cbreak();
        (void)noecho();
        (void)curs_set(0);
        // getch waits at most 500 ms, which serves as both the redraw period and the key poll.
        timeout(static_cast<int>(every.count()));
        while (!_ending) {
            (void)erase();
            const std::vector<std::string> lines = monitorLines(_feed.Health());
            // Row k+(k>0) leaves row 1 blank under the title, and COLS-1 cuts each line to the
            // screen width; with 10 lines the last sits on row 10 and "q quits" on row 12.
            for (size_t k = 0; k < lines.size(); ++k) (void)mvaddnstr(static_cast<int>(k + (k > 0)), 0, lines[k].c_str(), COLS - 1);
            (void)mvaddstr(static_cast<int>(lines.size() + 2), 0, "q quits");
            (void)refresh();
            const int key = getch();
            if (key == 'q' || key == 'Q') {
                _quit = true;
                break;
            }
        }
        (void)endwin();
        // Returns so the plain loop does not start after curses ends.
        return;
    }
#endif
    // Plain ANSI escapes: home, clear, the lines; Ctrl-C ends it.
    while (!_ending && !_quit) {
        // This path reads no keys; it ends when the view is destroyed.
        std::string screen = "\033[H\033[2J";
        for (const std::string& line : monitorLines(_feed.Health())) screen += line + "\n";
        std::cout << screen << std::flush;
        std::this_thread::sleep_for(every);
    }
}

LivePacer::LivePacer(double rate, const std::atomic<bool>& stop, const LiveView& view)
    : _rate(rate), _stop(stop), _view(view) {}

bool LivePacer::Wait(const LogEntryRep& record) {
    const double at = TimeStamp(record.Epoch).GetDouble();
    // The first record after construction or StartRun fixes the anchor: the wall time it is due
    // and its own time stamp.
    if (!_anchored) {
        Clock::time_point begin = Clock::now();
        // Between runs, at most a second: what lies between them is not data.
        if (_any && at > _lastTime)
            begin += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(std::min(1.0, (at - _lastTime) / _rate)));
        // Example at rate 2: a run ending at 100 s and the next starting at 160 s would wait 30 s,
        // but the wait is capped at 1 s. A record no later than the previous one adds no wait.
        _anchor = begin;
        _anchorTime = at;
        _anchored = true;
    }
    // The offset from the anchor record is divided by the rate: at rate 2, a record 10 s after it
    // is due 5 s after the anchor. The anchor stays for the whole run, so after a stall the later
    // records are already due and go out at once until the pace catches up.
    const Clock::time_point due =
        _anchor + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((at - _anchorTime) / _rate));
    for (;;) {
        if (_stop || _view.Quit()) return false;
        const Clock::time_point now = Clock::now();
        if (now >= due) break;
        // Sleeps in slices of at most 100 ms so a stop or 'q' is seen soon.
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(100)));
    }
    _any = true;
    // Kept for the gap at the next anchor.
    _lastTime = at;
    return true;
}
