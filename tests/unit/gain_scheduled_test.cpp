/*
 * Checks the sample statistics behind the piston's spread and the gain-scheduled controller built
 * on them. The Statistics cases fix the variance with n − 1 as divisor, and its square root. The
 * controller cases call Control at a fixed voltage, with piston positions reported between steps,
 * and watch when the scale factor moves and to what value. An adjustment comes once per integral
 * interval, counted at 105 steps a second. It sets the scale factor to itself plus gain × interval
 * × (deviation − target), holds the result within the limits, and clears the collected positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "gain_scheduled.h"
#include "statistics.h"

namespace {

const double Voltage = 100.0;         // table current 8.873333... A
const double Marker = 0.805;          // a scale factor no adjustment of these tests can produce
// 31500 / 300 s = 105 control steps a second, the rate every interval below is turned into steps
// with: 1.0 s is 105 steps.
const uint32_t FullInterval = 31500;  // steps of the initial 300 s interval

// Each row lists the values pushed and the expected sample variance. For example, 1 to 4 has mean
// 2.5 and squared deviations summing to 5, so 5 / (4 − 1) = 5/3, while −2, 2 gives 8 / 1. One
// value or none gives 0.0. The 1e9-offset row keeps the same spread, so it must match within
// EXPECT_DOUBLE_EQ's few ulps.
TEST(Statistics, VarianceAndStandardDeviation) {
    const struct {
        std::initializer_list<double> values;
        double variance;
        double deviation;
    } cases[] = {
        {{1.0, 2.0, 3.0, 4.0}, 5.0 / 3.0, 1.2909944487358056},
        {{7.5}, 0.0, 0.0},
        {{}, 0.0, 0.0},
        {{-2.0, 2.0}, 8.0, std::sqrt(8.0)},
        {{1e9 + 1.0, 1e9 + 2.0, 1e9 + 3.0, 1e9 + 4.0}, 5.0 / 3.0, 1.2909944487358056},  // no cancellation
    };
    for (const auto& c : cases) {
        Statistics stats;
        for (double x : c.values) stats.Push(x);
        EXPECT_DOUBLE_EQ(stats.Variance(), c.variance) << c.values.size();
        EXPECT_DOUBLE_EQ(stats.StandardDeviation(), c.deviation) << c.values.size();
    }
}

// Clear must drop the count and mean too: the second series alone gives 5/3, and any leftover of
// 100, −50, 3 would change that.
TEST(Statistics, ClearStartsAnewSeries) {
    Statistics stats;
    for (double x : {100.0, -50.0, 3.0}) stats.Push(x);
    stats.Clear();
    EXPECT_EQ(stats.Variance(), 0.0);
    for (double x : {1.0, 2.0, 3.0, 4.0}) stats.Push(x);
    EXPECT_DOUBLE_EQ(stats.Variance(), 5.0 / 3.0);
}

// gtest builds a new fixture for each test, so every test starts from the defaults checked first.
class Scheduled : public ::testing::Test {
protected:
    // Steps at one piston position until the scale factor leaves Marker;
    // returns the number of steps taken, or 0 when none moved it.
    uint32_t stepsToAdjustment(uint32_t atMost, double position = 2.5) {
        // The factor is set to Marker before the loop so that the first step leaving it is the one
        // that adjusted. The position is reported once, before the steps.
        controller.SetScaleFactor(Marker);
        controller.ReportPistonPosition(position);
        for (uint32_t step = 1; step <= atMost; ++step) {
            controller.Control(Voltage);
            if (controller.GetScaleFactor() != Marker) return step;
        }
        return 0;
    }

    GainScheduled controller;
};

// The four latching answers read NaN for this controller, and the deviation starts at 0.0 with no
// positions yet.
TEST_F(Scheduled, StartsWithTheInitialSettings) {
    EXPECT_EQ(controller.GetTargetStandardDeviation(), 4.0);
    EXPECT_EQ(controller.GetIntegralInterval(), 300.0);
    EXPECT_EQ(controller.GetIntegralGain(), 0.003);
    EXPECT_EQ(controller.GetMinScaleFactor(), 0.8);
    EXPECT_EQ(controller.GetMaxScaleFactor(), 0.81);
    EXPECT_EQ(controller.GetScaleFactor(), 0.8);
    EXPECT_EQ(controller.GetComputedStandardDeviation(), 0.0);
    for (double answer : {controller.GetLatchedTime(), controller.GetLoiterTime(), controller.GetMinimumPistonSpeed(),
                          controller.GetComputedPistonSpeed()})
        EXPECT_TRUE(std::isnan(answer));
    EXPECT_EQ(controller.Method(), "Gain Scheduled");
    EXPECT_EQ(controller.WhichController(), 2u);
    EXPECT_EQ(controller.InState(), 0u);
}

// A still piston is 4.0 below the target: candidate 0.805 - 3.6, limited
// to the minimum 0.8, used by the very step that adjusts.
TEST_F(Scheduled, FirstAdjustmentComesAtTheEndOfTheInterval) {
    // 31499 steps pass without an adjustment. Meanwhile the target current is the table current
    // scaled by Marker.
    EXPECT_EQ(stepsToAdjustment(FullInterval - 1), 0u);
    EXPECT_DOUBLE_EQ(controller.GetTargetCurrent(), 8.873333333333333 * Marker);
    controller.Control(Voltage);
    // On step 31500, 0.805 + 0.003 × 300 × (0 − 4) = −2.795 is held at the minimum 0.8. The target
    // current 8.873333 × 0.8 = 7.098667 already uses it on that step.
    EXPECT_EQ(controller.GetScaleFactor(), 0.8);
    EXPECT_DOUBLE_EQ(controller.GetTargetCurrent(), 7.0986666666666665);
}

TEST_F(Scheduled, ALivelyPistonRaisesTheScaleFactorUpToTheMaximum) {
    // Alternating positions whose standard deviation over the interval is 5.0.
    const double amplitude = 5.0 * std::sqrt((FullInterval - 1.0) / FullInterval);
    auto runInterval = [&]() {
        for (uint32_t step = 0; step < FullInterval; ++step) {
            controller.ReportPistonPosition(step % 2 ? amplitude : -amplitude);
            controller.Control(Voltage);
        }
    };
    runInterval();
    EXPECT_EQ(controller.GetScaleFactor(), 0.81);  // candidate 0.8 + 0.9 = 1.7
    // Reading 0.0 right after the adjustment shows it cleared the collected positions.
    EXPECT_EQ(controller.GetComputedStandardDeviation(), 0.0);

    // The factor goes back to 0.8 so the candidate is again 0.8 + 0.003 × 300 × (5 − 4). Only with
    // the maximum lifted can 1.7 stand.
    controller.SetScaleFactor(0.8);
    controller.SetMaxScaleFactor(2.0);
    runInterval();
    EXPECT_NEAR(controller.GetScaleFactor(), 1.7, 1e-9);
}

// Setting limits does not clamp the current scale factor: Marker lies outside both limits yet
// survives 104 steps of the 105-step interval.
TEST_F(Scheduled, NewLimitsWaitForTheIntervalEnd) {
    controller.SetIntegralInterval(1.0);
    controller.SetMaxScaleFactor(0.5);
    controller.SetMinScaleFactor(1.0);  // crossed limits: the minimum wins
    EXPECT_EQ(stepsToAdjustment(104), 0u);
    controller.Control(Voltage);
    // At the interval end the candidate 0.805 − 0.012 = 0.793 is clamped, and with the minimum 1.0
    // above the maximum 0.5 the result is 1.0.
    EXPECT_EQ(controller.GetScaleFactor(), 1.0);
    // The helper puts Marker back, so a change shows again after a full 105 steps, to the same
    // 1.0.
    EXPECT_EQ(stepsToAdjustment(105), 105u);
    EXPECT_EQ(controller.GetScaleFactor(), 1.0);
}

// Each call of SetIntegralInterval restarts the count, and every interval lasts interval × 105
// steps.
TEST_F(Scheduled, IntegralIntervalSetsTheAdjustmentPeriod) {
    controller.SetIntegralInterval(1.0);
    EXPECT_EQ(controller.GetIntegralInterval(), 1.0);
    EXPECT_EQ(stepsToAdjustment(1000), 105u);
    EXPECT_EQ(stepsToAdjustment(1000), 105u);

    controller.SetIntegralInterval(0.005);
    // 0.005 s is 0.525 of a step, so every step adjusts.
    EXPECT_EQ(stepsToAdjustment(10), 1u);
    EXPECT_EQ(stepsToAdjustment(10), 1u);

    controller.SetIntegralInterval(0.0);
    EXPECT_EQ(controller.GetIntegralInterval(), 0.0);
    EXPECT_EQ(stepsToAdjustment(200000), 0u);  // the next one would come after 4294967296 steps
}

TEST_F(Scheduled, IntegralIntervalRestartsTheInterval) {
    controller.SetIntegralInterval(1.0);
    EXPECT_EQ(stepsToAdjustment(50), 0u);
    for (double position : {1.0, 2.0, 3.0, 4.0}) {
        controller.ReportPistonPosition(position);
        controller.Control(Voltage);
    }
    EXPECT_GT(controller.GetComputedStandardDeviation(), 0.0);
    // Setting the same interval again empties the positions and discards the 54 steps already
    // taken, so a full 105 steps are needed.
    controller.SetIntegralInterval(1.0);
    EXPECT_EQ(controller.GetComputedStandardDeviation(), 0.0);
    EXPECT_EQ(stepsToAdjustment(1000), 105u);
}

// Each step of a 0.005 s interval adjusts over a single position, whose
// standard deviation is 0.0, however far the piston moves.
TEST_F(Scheduled, ATinyIntervalAdjustsEveryStepOverOnePosition) {
    controller.SetIntegralInterval(0.005);
    controller.SetScaleFactor(Marker);
    double expected = Marker;
    for (double position : {0.0, 10.0, -10.0, 10.0, 0.0}) {
        controller.ReportPistonPosition(position);
        controller.Control(Voltage);
        // The arithmetic is repeated in the controller's order, so exact equality holds. Each step
        // adds 0.003 × 0.005 × −4 = −0.00006, and five steps end near 0.8047, still above the
        // minimum 0.8.
        expected = expected + 0.003 * 0.005 * (0.0 - 4.0);
        EXPECT_EQ(controller.GetScaleFactor(), expected) << position;
        EXPECT_EQ(controller.GetComputedStandardDeviation(), 0.0);
    }
}

// The deviation can be read before the interval ends and covers every position collected so far.
TEST_F(Scheduled, ComputedDeviationCoversTheUnfinishedInterval) {
    controller.SetIntegralInterval(1.0);
    for (double position : {1.0, 2.0, 3.0, 4.0}) {
        controller.ReportPistonPosition(position);
        controller.Control(Voltage);
    }
    // Positions 1 to 4 give the same value as the Statistics case for 1 to 4.
    EXPECT_DOUBLE_EQ(controller.GetComputedStandardDeviation(), 1.2909944487358056);
    for (int step = 4; step < 104; ++step) controller.Control(Voltage);
    EXPECT_GT(controller.GetComputedStandardDeviation(), 0.0);
    controller.Control(Voltage);  // the 105th step adjusts and clears
    EXPECT_EQ(controller.GetComputedStandardDeviation(), 0.0);
}

}  // namespace
