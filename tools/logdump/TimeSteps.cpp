#include "TimeSteps.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

int64_t microseconds(const TimeStamp& t) { return int64_t(t.Seconds()) * 1000000 + t.MicroSeconds(); }

// How often the median is worked out afresh while steps come in.
const uint64_t EstimateEvery = 1024;

}  // namespace

void TimeSteps::Add(const std::string& where, uint64_t previousSequence, const TimeStamp& previous,
                    const TimeStamp& now) {
    const int64_t step = microseconds(now) - microseconds(previous);
    if (step <= 0) return;
    ++_histogram[step];
    ++_steps;
    // Keep what may turn out a hole: anything over twice the median so far,
    // so a final median somewhat above the running one loses no hole.
    if (step > _candidateFloor) _candidates.push_back({where, previousSequence, previous, step * 1e-6});
    if (_steps % EstimateEvery == 0) _candidateFloor = 2 * medianMicroseconds();
}

int64_t TimeSteps::medianMicroseconds() const {
    std::vector<std::pair<int64_t, uint64_t>> sorted(_histogram.begin(), _histogram.end());
    std::sort(sorted.begin(), sorted.end());
    uint64_t seen = 0;
    for (const auto& [step, count] : sorted) {
        seen += count;
        if (2 * seen >= _steps) return step;
    }
    return 0;
}

double TimeSteps::Period() const { return medianMicroseconds() * 1e-6; }

std::vector<TimeSteps::Hole> TimeSteps::Holes() const {
    std::vector<Hole> holes;
    const double limit = 3 * Period();
    for (const Hole& h : _candidates) {
        if (h.length > limit) holes.push_back(h);
    }
    return holes;
}

namespace {

// A record held while a step is in doubt is at most this many records
// behind; a longer wait decides with what was seen.
const size_t MaxHeld = 100000;

ClockSteps::Quality qualityOf(int64_t offset) {
    return offset != 0 ? ClockSteps::CorrectedAcrossStep : ClockSteps::AsRecorded;
}

}  // namespace

ClockSteps::ClockSteps(Emit emit, Found found) : _emit(std::move(emit)), _found(std::move(found)) {}

int64_t ClockSteps::NavPace(uint64_t sequence0, uint32_t itow0, uint64_t sequence1, uint32_t itow1) {
    // Beyond a week is no time; a unit without GPS time repeats one value
    // (0), which does not advance.
    if (itow0 >= MillisecondsPerWeek || itow1 >= MillisecondsPerWeek) return -1;
    if (sequence1 <= sequence0 || sequence1 - sequence0 > MillisecondsPerWeek / MaxNavPerSample) return -1;
    const int64_t nav = (int64_t(itow1) - int64_t(itow0) + MillisecondsPerWeek) % MillisecondsPerWeek;
    if (nav == 0 || nav > int64_t(sequence1 - sequence0) * MaxNavPerSample) return -1;
    return nav;
}

void ClockSteps::release(const std::string& where, const LogEntryRep& record, int64_t host) {
    const int64_t corrected = host - _offset;
    // Floor division, so a time before 1970 keeps microseconds within 0..999999.
    int64_t seconds = corrected / 1000000, micro = corrected % 1000000;
    if (micro < 0) {
        micro += 1000000;
        --seconds;
    }
    _emit(where, record, TimeStamp(static_cast<int32_t>(seconds), static_cast<int32_t>(micro)), qualityOf(_offset));
}

void ClockSteps::Add(const std::string& where, const LogEntryRep& record) {
    step(where, record);
    // Records after a rejected candidate are looked at again, in order; a
    // loop, not a recursion, however many candidates follow each other.
    while (!_replay.empty()) {
        const Held next = std::move(_replay.front());
        _replay.pop_front();
        step(next.where, next.record);
    }
}

void ClockSteps::step(const std::string& where, const LogEntryRep& record) {
    const Mark now{microseconds(record.Epoch), record.sequenceNumber, record.Ahrs.timeITOW};
    if (_pending) {
        _held.push_back({where, record});
        judge(now);
        return;
    }
    if (_havePrevious) {
        const int64_t nav = NavPace(_previous.sequence, _previous.itow, now.sequence, now.itow);
        const int64_t step = nav < 0 ? 0 : (now.host - _previous.host) - nav * 1000;
        if (step >= MinStep || step <= -MinStep) {
            _pending = true;
            _candidate = {where, now.sequence, step * 1e-6};
            _candidateStep = step;
            _candidateMark = now;
            _navSince = 0;
            _previous = now;
            _held.push_back({where, record});
            return;
        }
    }
    _havePrevious = true;
    _previous = now;
    release(where, record, now.host);
}

void ClockSteps::judge(const Mark& now) {
    const int64_t nav = NavPace(_previous.sequence, _previous.itow, now.sequence, now.itow);
    _previous = now;
    if (nav < 0) return reject();
    _navSince += nav;
    const int64_t drift = (now.host - _candidateMark.host) - _navSince * 1000;
    if (drift > Agreement || drift < -Agreement) return reject();
    if (_navSince * 1000 >= ConfirmSpan || _held.size() >= MaxHeld) confirm();
}

void ClockSteps::confirm() {
    _pending = false;
    _offset += _candidateStep;
    _found(_candidate);
    std::deque<Held> held;
    held.swap(_held);
    for (const Held& h : held) release(h.where, h.record, microseconds(h.record.Epoch));
}

void ClockSteps::reject() {
    _pending = false;
    std::deque<Held> held;
    held.swap(_held);
    // The candidate goes out as it was; what followed it is looked at
    // afresh, as it may hold a step of its own.
    _previous = _candidateMark;
    release(held.front().where, held.front().record, _candidateMark.host);
    held.pop_front();
    _replay.insert(_replay.begin(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
}

void ClockSteps::EndRun() {
    // A step needs at least one record after it that keeps pace.
    while (_pending) {
        if (_held.size() >= 2) {
            confirm();
        } else {
            reject();
        }
        // What a rejection hands back may hold a candidate of its own.
        while (!_replay.empty()) {
            const Held next = std::move(_replay.front());
            _replay.pop_front();
            step(next.where, next.record);
        }
    }
    _offset = 0;
    _havePrevious = false;
}
