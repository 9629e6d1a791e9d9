// Cost of one control step of each PTO load controller, and of what the
// acquisition thread does with the active controller for every record.
#include <benchmark/benchmark.h>

#include "gain_scheduled.h"
#include "latching.h"
#include "resistive.h"

namespace {

// Voltages across the whole table, positions that move.
double voltageAt(uint32_t step) { return (step % 1100) * 1.0; }
double positionAt(uint32_t step) { return (step % 200) * 0.1 - 10.0; }

void runSteps(benchmark::State& state, Controller& controller) {
    uint32_t step = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable only counts iterations
    for (auto _ : state) {
        controller.ReportPistonPosition(positionAt(step));
        benchmark::DoNotOptimize(controller.Control(voltageAt(step)));
        ++step;
    }
}

void ResistiveStep(benchmark::State& state) {
    ResistiveLoading controller;
    runSteps(state, controller);
}

void GainScheduledStep(benchmark::State& state) {
    GainScheduled controller;
    controller.SetIntegralInterval(1.0);  // an adjustment every 105 steps
    runSteps(state, controller);
}

void LatchingStep(benchmark::State& state) {
    Latching controller;
    controller.SetMinimumPistonSpeed(1e9);  // latch, loiter and normal in turn
    controller.SetLatchedTime(0.5);
    controller.SetLoiterTime(0.5);
    runSteps(state, controller);
}

// The controller fields of one record.
void RecordGetters(benchmark::State& state) {
    Latching latching;
    Controller& controller = latching;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable only counts iterations
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            controller.GetScaleFactor() + controller.GetFudgeFactor() + controller.GetTargetCurrent() +
            controller.GetTargetStandardDeviation() + controller.GetIntegralInterval() + controller.GetIntegralGain() +
            controller.GetComputedStandardDeviation() + controller.GetMinimumPistonSpeed() +
            controller.GetLatchedTime() + controller.GetLoiterTime() + controller.GetComputedPistonSpeed());
        benchmark::DoNotOptimize(controller.WhichController() + controller.InState());
    }
}

BENCHMARK(ResistiveStep);
BENCHMARK(GainScheduledStep);
BENCHMARK(LatchingStep);
BENCHMARK(RecordGetters);

}  // namespace

BENCHMARK_MAIN();
