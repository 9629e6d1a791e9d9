/*
 * Counts cycles per whole second into a ring of windowSeconds slots and judges only when a second
 * closes and the ring is full. Becoming slow needs every slot below the floor. Recovering needs
 * only the mean at or above it. Because the two tests differ, a loop that hovers near the floor is
 * reported once.
 */
#include "CycleRate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

CycleRate::CycleRate(double nominalPerSecond, double floorFraction, int windowSeconds)
    : _floor(nominalPerSecond * floorFraction), _counts(static_cast<size_t>(windowSeconds), 0), _filled(0),
      _next(0), _started(false), _secondStart(0), _current(0), _slow(false) {}

std::string CycleRate::Cycle(double seconds) {
    if (!_started) {
        _started = true;
        _secondStart = seconds;
    }
    bool secondEnded = false;
    // A cycle that took several seconds closes them all, the empty ones at 0.
    while (seconds - _secondStart >= 1.0) {
        _counts[_next] = _current;
        _next = (_next + 1) % _counts.size();
        if (_filled < _counts.size()) ++_filled;
        _current = 0;
        _secondStart += 1.0;
        secondEnded = true;
    }
    ++_current;
    // With a 10 s window, nothing is judged during the first 10 whole seconds.
    if (!secondEnded || _filled < _counts.size()) return "";
    const double rate = static_cast<double>(std::accumulate(_counts.begin(), _counts.end(), 0u)) /
                        static_cast<double>(_counts.size());
    const long shown = std::lround(rate);
    const bool allBelow =
        std::all_of(_counts.begin(), _counts.end(), [this](uint32_t count) { return count < _floor; });
    if (!_slow && allBelow) {
        _slow = true;
        return "Control loop slow: " + std::to_string(shown) + " cycles/s";
    }
    if (_slow && rate >= _floor) {
        _slow = false;
        return "Control loop back to " + std::to_string(shown) + " cycles/s";
    }
    return "";
}
