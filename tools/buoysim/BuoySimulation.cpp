/*
 * Paces the buoy model against a steady clock and closes the loop through the simulated devices.
 * Each step reads the UE9's last outputs as the load command, advances the model, hands the sensor
 * readings of the new state to the UE9 and the PTO box, and stores that state under a mutex. The
 * NAV440 thread reads the stored state through Latest. The report step integrates absorbed energy,
 * keeps sparse samples of piston position and energy, and prints a status line every statusSeconds
 * of model time.
 */
#include "BuoySimulation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Behind the wall clock by more than this, the model gives up catching up
// rather than run a burst of steps.
const double LongestCatchUp = 0.5;  // s
// At 0.05 s between samples, a 10 s window holds about 200 of them.
const double SampleInterval = 0.05;  // s between the samples a status line is made of

}  // namespace

BuoySimulation::BuoySimulation(const SeaState& sea, const BuoyParameters& parameters, Ue9Device& ue9, PtoBox& box,
                               double statusSeconds, std::ostream& status)
    : _seaState(sea), _parameters(parameters), _model(sea, parameters), _sensors(parameters), _ue9(ue9), _box(box),
      _statusSeconds(statusSeconds), _status(status), _latest(_model.Current()), _energy(0), _lastStatus(0) {
    // The devices have readings of the initial state before the first step runs.
    publish(_latest);
}

void BuoySimulation::Run(const std::atomic<bool>& stop, double duration) {
    using Clock = std::chrono::steady_clock;
    const auto stepLength = std::chrono::duration<double>(_parameters.TimeStep);
    const auto start = Clock::now();
    double modelOffset = 0;  // model time lost to stalls
    // A duration of zero or less puts no limit on model time.
    while (!stop && (duration <= 0 || _model.Current().time < duration)) {
        const double wall = std::chrono::duration<double>(Clock::now() - start).count() + modelOffset;
        const double behind = wall - _model.Current().time;
        // If the model falls more than LongestCatchUp behind, modelOffset absorbs all but one step
        // of the gap. Behind by 2.0 s with a 0.01 s step, the offset drops by 1.99, so only one
        // step runs before the model catches up.
        if (behind > LongestCatchUp) modelOffset -= behind - _parameters.TimeStep;
        // A model that is ahead sleeps for at most one step length and then checks again.
        if (behind <= 0) {
            std::this_thread::sleep_for(std::min(stepLength, std::chrono::duration<double>(-behind)));
            continue;
        }
        step();
    }
}

void BuoySimulation::step() {
    const Ue9Device::Outputs outputs = _ue9.LastOutputs();
    const BuoyModel::LoadCommand command{outputs.duty, outputs.fio[0]};
    _model.Step(command);
    publish(_model.Current());
    report(_model.Current(), command);
}

void BuoySimulation::publish(const BuoyModel::State& state) {
    double volts[6];
    _sensors.AnalogInputs(state, volts);
    _ue9.SetInputs(volts);
    _box.SetReadings(_sensors.PtoReadings(state));
    // Only _latest is guarded here, since the NAV440 thread reads it through Latest; the device
    // setters are called before the lock.
    std::lock_guard<std::mutex> guard(_lock);
    _latest = state;
}

void BuoySimulation::report(const BuoyModel::State& state, const BuoyModel::LoadCommand& command) {
    // Energy is summed as power times step on every step, even when status lines are off.
    _energy += state.absorbedPower * _parameters.TimeStep;
    if (_statusSeconds <= 0) return;
    if (_recent.empty() || state.time - _recent.back().time >= SampleInterval)
        _recent.push_back({state.time, Sensors::PistonInches(state), _energy});
    // Half a step of tolerance lets rounding in the summed time pass. With 5 s between lines and
    // 0.01 s steps, a state 4.996 s after the last line already prints.
    if (state.time - _lastStatus + _parameters.TimeStep / 2 < _statusSeconds) return;
    _lastStatus = state.time;

    // A shorter window would catch only part of a wave.
    const double window = std::max(_statusSeconds, 2 * _seaState.period);
    while (_recent.size() > 2 && state.time - _recent.front().time > window) _recent.pop_front();
    double lowest = _recent.front().piston, highest = lowest;
    for (const Sample& s : _recent) {
        lowest = std::min(lowest, s.piston);
        highest = std::max(highest, s.piston);
    }
    const double span = _recent.back().time - _recent.front().time;
    // Mean absorbed power over the window is the energy gained divided by the time spanned, or 0
    // when the window holds a single sample.
    const double power = span > 0 ? (_recent.back().energy - _recent.front().energy) / span : 0.0;

    char line[256];
    (void)std::snprintf(line, sizeof line,
                        "buoysim: t=%.0f s, sea %s, piston amplitude %.1f in, absorbed power %.0f W (last %.0f s), "
                        "duty %u, PTO power %s",
                        state.time, Describe(_seaState).c_str(), (highest - lowest) / 2, power, span, command.duty,
                        command.ptoPowered ? "on" : "off");
    _status << line << std::endl;
}

// The navigation payload is built from a copy taken under the lock, so the lock is not held during
// the conversion.
N1_Rep BuoySimulation::NextNavigation() { return _sensors.Navigation(Latest()); }

BuoyModel::State BuoySimulation::Latest() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _latest;
}
