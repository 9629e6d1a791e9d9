#include "TimeSteps.h"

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
    uint64_t seen = 0;
    for (const auto& [step, count] : _histogram) {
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
