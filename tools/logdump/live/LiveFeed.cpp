/*
 * Turns the record stream into health figures and into server-sent event frames for any number of
 * viewers. The source thread calls Record, which updates the run counters and the history and
 * hands each sample to every viewer's open bucket. Tick, called from elsewhere, turns the buckets
 * into "points" frames and adds a "health" frame every HealthEvery seconds. It pushes these onto
 * each viewer's bounded queue and wakes the readers blocked in NextFrame. Subscribe queues a
 * "hello" frame and the window's history before the viewer starts receiving live samples. All
 * shared state is read and written only under _mutex.
 */
#include "LiveFeed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "RecordFields.h"

namespace {

// Throws when the record field table lacks the name; callers keep the result in statics, so a
// missing name fails on first use.
const RecordField& field(const char* variable) {
    const RecordField* found = FindRecordField(variable);
    if (found == nullptr) throw std::logic_error(std::string("no record field ") + variable);
    return *found;
}

// Arrivals counted for the records per second.
const double RateWindow = 5.0;
// How often each viewer gets the health figures, s.
const double HealthEvery = 0.5;
// A full-rate viewer sees at most this much history.
const double FullRateWindow = 120;

double seconds(LiveFeed::Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Non-finite values become JSON null, so a channel that is NaN (for instance without a PTO reply)
// reaches the page as null.
std::string number(double value, const char* format = "%.6g") {
    if (!std::isfinite(value)) return "null";
    char text[40];
    (void)std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            (void)std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The meaning of a coded field's value, from the table: "gain scheduled".
std::string codeName(const RecordField& coded, uint32_t code) {
    // Pairs the value and meaning lists word by word and stops at the shorter one; an unlisted
    // code 7 gives "code 7".
    std::istringstream values(coded.flagValues), meanings(coded.flagMeanings);
    uint32_t value = 0;
    std::string meaning;
    while (values >> value && meanings >> meaning) {
        if (value == code) {
            std::replace(meaning.begin(), meaning.end(), '_', ' ');
            return meaning;
        }
    }
    return "code " + std::to_string(code);
}

}  // namespace

// Built once, on first call; the order here is the order of values in every Sample and every
// frame. electrical_power's units are given as W rather than taken from the table.
const std::vector<LiveChannel>& LiveChannels() {
    static const std::vector<LiveChannel> channels = {  // LiveChannelCount of them
        {"piston", "piston position", field("piston").units},
        {"electrical_power", "rectified electrical power", "W"},
        {"target_current", "target current", field("target_current").units},
        {"rectified_current", "rectified current", field("rectified_current").units},
        {"x_accel", "acceleration x (roll axis)", field("x_accel").units},
        {"y_accel", "acceleration y (pitch axis)", field("y_accel").units},
        {"z_accel", "acceleration z (heave)", field("z_accel").units},
        {"controller", "controller", ""},
        {"latching_state", "latching state", ""},
    };
    return channels;
}

// Per-viewer decimation state. With interval 0 every sample is its own point. Otherwise samples
// share a bucket keyed by floor(time / interval): with interval 0.5, times 10.2 and 10.4 both get
// key 20, and 10.6 (key 21) closes that bucket first.
struct LiveFeed::Viewer {
    double window = 120, interval = 0;
    std::vector<size_t> channels;
    // The bucket being filled: its last sample and the range of each value.
    bool open = false;
    double bucket = 0;
    Sample last{};
    std::array<float, LiveChannelCount> low{}, high{};
    std::string closed;  // points closed since the last frame, comma-separated
    bool tailChanged = false;
    // Whole frames waiting to be read; push keeps it at QueuedFrames at most.
    std::deque<std::string> queue;
    // Frames lost off the front of the queue.
    uint64_t dropped = 0;
    // Set by Unsubscribe.
    bool gone = false;

    void Add(const Sample& s) {
        const double key = interval > 0 ? std::floor(s.time / interval) : s.time;
        if (open && (interval == 0 || key != bucket)) close();
        const bool opened = !open;
        if (opened) {
            open = true;
            bucket = key;
            // A new bucket's range starts from the sample itself, NaN included; the NaN checks
            // below replace such entries with the first real value.
            low = high = s.values;
        }
        // The bucket's point is its last sample, each value its last known
        // one: a sample without a PTO reply leaves a gap only when the whole
        // bucket has none. NaN neither widens nor narrows the range.
        const std::array<float, LiveChannelCount> known = last.values;
        last = s;
        for (size_t k = 0; k < s.values.size(); ++k) {
            const float v = s.values[k];
            if (std::isnan(v)) {
                if (!opened) last.values[k] = known[k];
                continue;
            }
            if (std::isnan(low[k]) || v < low[k]) low[k] = v;
            if (std::isnan(high[k]) || v > high[k]) high[k] = v;
        }
        tailChanged = true;
        // At full rate the point closes at once, so each record becomes its own point.
        if (interval == 0) close();
    }
    // [time, sequence, [values]] at full rate, [time, sequence, [values], [low], [high]] decimated.
    std::string Point() const {
        std::string text = "[" + number(last.time, "%.6f") + "," + std::to_string(last.sequence) + ",";
        auto list = [this](const std::array<float, LiveChannelCount>& values) {
            std::string out = "[";
            // Only the channels this viewer asked for, in channel order.
            for (size_t k = 0; k < channels.size(); ++k) out += (k ? "," : "") + number(values[channels[k]]);
            return out + "]";
        };
        text += list(last.values);
        if (interval > 0) text += "," + list(low) + "," + list(high);
        return text + "]";
    }
    void close() {
        if (!open) return;
        closed += (closed.empty() ? "" : ",") + Point();
        open = false;
        // The open point is now in closed, so the tail no longer needs sending.
        tailChanged = false;
    }
    // The frame of what came since the last one; "" when nothing did.
    std::string Frame() {
        if (closed.empty() && !tailChanged) return "";
        // The tail is the open bucket's point so far; it goes again in later frames while it keeps
        // changing, and is null when no bucket is open.
        std::string frame = "event: points\ndata: {\"points\":[" + closed + "],\"tail\":" + (open ? Point() : "null") +
                            "}\n\n";
        closed.clear();
        tailChanged = false;
        return frame;
    }
};

LiveFeed::LiveFeed(std::string source) : _source(std::move(source)) {}

// The field lookups are resolved once per process. The rectified_power field feeds the
// electrical_power channel.
LiveFeed::Sample LiveFeed::sample(const LogEntryRep& record) {
    static const RecordField& time = field("time");
    static const RecordField& sequence = field("sequence_number");
    static const std::vector<const RecordField*> fields = {
        &field("piston"), &field("rectified_power"), &field("target_current"), &field("rectified_current"),
        &field("x_accel"),    &field("y_accel"),         &field("z_accel"),        &field("controller"),
        &field("latching_state")};
    static_assert(LiveChannelCount == 9, "one field per channel");
    Sample s{time.Physical(record), static_cast<uint64_t>(sequence.stored(record)), {}};
    for (size_t k = 0; k < LiveChannelCount; ++k) s.values[k] = static_cast<float>(fields[k]->Physical(record));
    return s;
}

void LiveFeed::startRun() {
    _inRun = true;
    _runRecords = _runReplies = _gaps = _missing = 0;
    // Only the second and later runs count as restarts.
    if (_runs++ != 0) {
        _restarted = true;
        _lastRestart = Clock::now();
    }
}

void LiveFeed::Record(const LogEntryRep& record) {
    const Sample s = sample(record);
    static const RecordField& latitude = field("latitude");
    static const RecordField& longitude = field("longitude");
    static const RecordField& controller = field("controller");
    static const RecordField& latching = field("latching_state");
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(_mutex);
    // A logger that restarted without its end datagram counts from 0 again.
    if (_inRun && s.sequence == 0 && _runRecords != 0 && _lastSequence != 0) _inRun = false;
    if (!_inRun) startRun();
    // Example: last 10, now 14 counts one gap and 3 missing records. A sequence that repeats or
    // goes back counts as nothing.
    if (_runRecords != 0 && s.sequence > _lastSequence + 1) {
        ++_gaps;
        _missing += s.sequence - _lastSequence - 1;
    }
    _lastSequence = s.sequence;
    ++_runRecords;
    if (HasPtoReply(record)) ++_runReplies;
    const double lat = latitude.Physical(record), lon = longitude.Physical(record);
    // positionAge is measured from here, in record time; a new run or a moved position restarts
    // it.
    if (!_any || lat != _latitude || lon != _longitude || _runRecords == 1) _positionSince = s.time;
    _latitude = lat;
    _longitude = lon;
    _controller = static_cast<uint32_t>(controller.stored(record));
    _latching = static_cast<uint32_t>(latching.stored(record));
    _lastTime = s.time;
    _any = true;
    _lastArrival = now;
    _arrivals.push_back(now);
    while (!_arrivals.empty() && seconds(now - _arrivals.front()) > RateWindow) _arrivals.pop_front();

    _history.push_back(s);
    // The history is bounded by time and by count: 1800 s and 360000 samples, whichever is reached
    // first.
    while (!_history.empty() &&
           (_history.front().time < s.time - LongestWindow || _history.size() > size_t(LongestWindow * 200)))
        _history.pop_front();
    // Viewers receive the sample under the same lock that Subscribe holds, so a new viewer neither
    // misses nor repeats a sample.
    for (const std::shared_ptr<Viewer>& viewer : _viewers) viewer->Add(s);
}

void LiveFeed::BadDatagram(size_t bytes) {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_badDatagrams;
    _lastBadSize = bytes;
}

void LiveFeed::RunEnded() {
    std::lock_guard<std::mutex> lock(_mutex);
    _inRun = false;
}

void LiveFeed::SourceEnded() {
    std::lock_guard<std::mutex> lock(_mutex);
    _sourceEnded = true;
}

LiveHealth LiveFeed::Health() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return healthLocked(Clock::now());
}

// The caller holds _mutex; Tick passes its own now so all figures of one frame share a moment.
LiveHealth LiveFeed::healthLocked(Clock::time_point now) const {
    LiveHealth h;
    h.source = _source;
    h.any = _any;
    h.badDatagrams = _badDatagrams;
    h.lastBadSize = _lastBadSize;
    h.sourceEnded = _sourceEnded;
    h.viewers = _viewers.size();
    h.droppedFrames = _droppedGone;
    for (const std::shared_ptr<Viewer>& viewer : _viewers) h.droppedFrames += viewer->dropped;
    h.runs = _runs;
    // Without a restart, sinceRestart keeps its -1.
    if (_restarted) h.sinceRestart = seconds(now - _lastRestart);
    // Before any record, the stream figures keep their defaults.
    if (!_any) return h;
    size_t recent = 0;
    // Arrivals are trimmed only in Record, so after the stream stops the old ones stay in the
    // deque; this count lets the rate fall to 0 anyway.
    for (const Clock::time_point& at : _arrivals) recent += seconds(now - at) <= RateWindow ? 1 : 0;
    // Over the rate window, or over the time since the first of the
    // window's arrivals when the stream is younger than that.
    const double span = _arrivals.empty() ? RateWindow : std::min(RateWindow, seconds(now - _arrivals.front()));
    h.recordsPerSecond = recent == 0 ? 0 : (span > 0.5 ? double(recent) / span : 0);
    h.sinceLast = seconds(now - _lastArrival);
    h.stopped = h.sinceLast > StoppedAfter;
    h.records = _runRecords;
    h.gaps = _gaps;
    h.missing = _missing;
    h.ptoShare = _runRecords ? double(_runReplies) / double(_runRecords) : 0;
    h.latitude = _latitude;
    h.longitude = _longitude;
    h.positionAge = _lastTime - _positionSince;
    // Parses the flag tables again on each call.
    h.controller = codeName(field("controller"), _controller);
    h.latching = codeName(field("latching_state"), _latching);
    h.sequence = _lastSequence;
    h.time = _lastTime;
    return h;
}

std::string LiveFeed::HealthJson() const { return healthJson(Health()); }

// Numbers pass through number, so NaN fields become null; a never-restarted stream sends
// since_restart as -1.
std::string LiveFeed::healthJson(const LiveHealth& h) {
    std::string json = "{\"source\":" + quoted(h.source) + ",\"any\":" + (h.any ? "true" : "false");
    json += ",\"records_per_second\":" + number(h.recordsPerSecond) + ",\"since_last\":" + number(h.sinceLast);
    json += ",\"records\":" + std::to_string(h.records) + ",\"gaps\":" + std::to_string(h.gaps);
    json += ",\"missing\":" + std::to_string(h.missing) + ",\"pto_share\":" + number(h.ptoShare);
    json += ",\"latitude\":" + number(h.latitude, "%.7f") + ",\"longitude\":" + number(h.longitude, "%.7f");
    json += ",\"position_age\":" + number(h.positionAge) + ",\"controller\":" + quoted(h.controller);
    json += ",\"latching\":" + quoted(h.latching) + ",\"sequence\":" + std::to_string(h.sequence);
    json += ",\"time\":" + number(h.time, "%.6f") + ",\"runs\":" + std::to_string(h.runs);
    json += ",\"since_restart\":" + number(h.sinceRestart) + ",\"bad_datagrams\":" + std::to_string(h.badDatagrams);
    json += ",\"last_bad_size\":" + std::to_string(h.lastBadSize) + ",\"stopped\":" + (h.stopped ? "true" : "false");
    json += ",\"source_ended\":" + std::string(h.sourceEnded ? "true" : "false");
    json += ",\"viewers\":" + std::to_string(h.viewers) + ",\"dropped_frames\":" + std::to_string(h.droppedFrames);
    return json + "}";
}

std::shared_ptr<LiveFeed::Viewer> LiveFeed::Subscribe(double window, int points, bool full,
                                                      const std::vector<std::string>& only) {
    auto viewer = std::make_shared<Viewer>();
    // The window is clamped to 1..120 s at full rate and 1..1800 s otherwise. Example: window 600
    // with 1000 points gives one point per 0.6 s.
    viewer->window = std::clamp(window, 1.0, full ? FullRateWindow : LongestWindow);
    viewer->interval = full ? 0 : viewer->window / std::clamp(points, 50, MostPoints);
    const std::vector<LiveChannel>& channels = LiveChannels();
    for (size_t k = 0; k < channels.size(); ++k) {
        // Names not among the channels are ignored; if none match, the viewer gets points with
        // empty value lists.
        const bool wanted = only.empty() || std::find(only.begin(), only.end(), channels[k].name) != only.end();
        if (wanted) viewer->channels.push_back(k);
    }
    std::string hello = "event: hello\ndata: {\"window\":" + number(viewer->window) +
                        ",\"interval\":" + number(viewer->interval) + ",\"channels\":[";
    for (size_t k = 0; k < viewer->channels.size(); ++k) {
        const LiveChannel& c = channels[viewer->channels[k]];
        hello += std::string(k ? "," : "") + "{\"name\":" + quoted(c.name) + ",\"label\":" + quoted(c.label) +
                 ",\"units\":" + quoted(c.units) + "}";
    }
    hello += "]}\n\n";
    // hello, the history replay and registration happen under one lock, so Record cannot slip a
    // sample in between.
    std::lock_guard<std::mutex> lock(_mutex);
    push(*viewer, hello);
    // The window's history first, so the plots are full at once.
    for (const Sample& s : _history) {
        // The window is measured back from the latest record's time, not the wall clock.
        if (s.time >= _lastTime - viewer->window) viewer->Add(s);
    }
    // The whole history goes as one frame, with the last bucket still open as its tail.
    push(*viewer, viewer->Frame());
    _viewers.push_back(viewer);
    return viewer;
}

void LiveFeed::Unsubscribe(const std::shared_ptr<Viewer>& viewer) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto at = std::find(_viewers.begin(), _viewers.end(), viewer);
    if (at == _viewers.end()) return;
    // The viewer's losses move into _droppedGone, so the total in the health figures does not
    // shrink when a viewer leaves.
    _droppedGone += viewer->dropped;
    viewer->gone = true;
    _viewers.erase(at);
}

// Empty frames, such as Frame's "" when nothing changed, are never queued.
void LiveFeed::push(Viewer& viewer, std::string frame) {
    if (frame.empty()) return;
    viewer.queue.push_back(std::move(frame));
    // A viewer that does not read loses its oldest frames, not our memory.
    while (viewer.queue.size() > QueuedFrames) {
        viewer.queue.pop_front();
        ++viewer.dropped;
    }
}

// Only Tick and Close notify. Frames queued by Subscribe are still found, because wait_for checks
// the predicate before it waits. The result is "" on timeout, or once closed with an empty queue.
std::string LiveFeed::NextFrame(const std::shared_ptr<Viewer>& viewer, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(_mutex);
    _arrived.wait_for(lock, timeout, [&] { return !viewer->queue.empty() || _closed; });
    if (viewer->queue.empty()) return "";
    std::string frame = std::move(viewer->queue.front());
    viewer->queue.pop_front();
    return frame;
}

uint64_t LiveFeed::Dropped(const std::shared_ptr<Viewer>& viewer) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return viewer->dropped;
}

void LiveFeed::Tick() {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // _lastHealthFrame starts at the clock's epoch, so the first tick sends health.
        const bool health = seconds(now - _lastHealthFrame) >= HealthEvery;
        std::string figures;
        if (health) {
            _lastHealthFrame = now;
            figures = healthJson(healthLocked(now));
        }
        for (const std::shared_ptr<Viewer>& viewer : _viewers) {
            push(*viewer, viewer->Frame());
            if (health) {
                // Each page learns its own losses too.
                std::string frame = "event: health\ndata: " + figures;
                // Inserts before the closing brace of the figures object.
                frame.insert(frame.size() - 1, ",\"my_dropped_frames\":" + std::to_string(viewer->dropped));
                push(*viewer, frame + "\n\n");
            }
        }
    }
    // Notified after the lock is released, so woken readers do not block on it at once.
    _arrived.notify_all();
}

void LiveFeed::Close() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // From now on NextFrame returns without waiting: a queued frame if there is one, else "".
        _closed = true;
    }
    _arrived.notify_all();
}
