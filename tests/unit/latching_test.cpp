/*
 * Tests the latching controller, plus an FIR filter and the Czech differentiator that turns piston
 * positions into a slope. The controller at first behaves as the gain-scheduled one, turning a
 * voltage into a duty. Once a computed piston speed is below the minimum, it latches and drives a
 * duty from the voltage through a fixed resistance. It then loiters and returns to normal, with
 * each phase counted in control steps at 105 a second. The fixture steps Control at one voltage
 * until the reported state changes, which is how phase lengths are measured.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "czech.h"
#include "fir.h"
#include "latching.h"

namespace {

// Ten control steps at 105 steps a second.
const double Spacing = 10.0 / 105.0;  // seconds between differentiated positions
const double AlwaysLatch = 1e9;       // a minimum speed above any speed of these tests
const double NeverLatch = 0.0;        // speeds are magnitudes, never below 0.0

TEST(FIR, ImpulseResponseIsTheCoefficients) {
    double taps[16];
    // Coefficients 1 to 16 are all distinct, so each output shows which coefficient the impulse
    // has reached.
    for (int k = 0; k < 16; ++k) taps[k] = k + 1.0;
    FIR<double, 16> filter(taps);
    // An empty filter reads 0.0, and after 16 pushes the impulse has left the window, so the
    // output is 0 again.
    EXPECT_EQ(filter.Result(), 0.0);
    for (int n = 0; n < 40; ++n) {
        filter.Push(n == 0 ? 1.0 : 0.0);
        EXPECT_EQ(filter.Result(), n < 16 ? taps[n] : 0.0) << n;
    }
}

TEST(Czech, RampGivesTwentyOneFromTheSixteenthCall) {
    Czech differentiator(Spacing);
    for (int call = 1; call <= 40; ++call) {
        // A position rising by 1 a call gives exactly 21 once sixteen positions fill the
        // differentiator, and not before.
        double slope = differentiator.Differentiate(100.0 + call);
        if (call >= 16)
            EXPECT_EQ(slope, 21.0) << call;
        else
            EXPECT_NE(slope, 21.0) << call;
    }
}

TEST(Czech, ConstantGivesZeroFromTheSixteenthCall) {
    Czech differentiator(Spacing);
    const double p = 3.5;
    // The first output is p / (8192 × Spacing), from a single position in the window. From call 16
    // the window holds only p and gives exactly 0.0.
    EXPECT_DOUBLE_EQ(differentiator.Differentiate(p), p / (8192.0 * Spacing));
    for (int call = 2; call <= 40; ++call) {
        double slope = differentiator.Differentiate(p);
        if (call >= 16)
            EXPECT_EQ(slope, 0.0) << call;
        else
            EXPECT_NE(slope, 0.0) << call;
    }
}

TEST(Czech, TheProcessDifferentiatorIsBuiltForTenControlCycles) {
    double slope = 0.0;
    // czechMethod is a shared instance, and sixteen calls replace anything it held. −2 a call
    // gives −2 × 21 = −42, the same result Czech(Spacing) gives.
    for (int call = 1; call <= 16; ++call) slope = czechMethod.Differentiate(-2.0 * call);
    EXPECT_EQ(slope, -42.0);
}

class LatchingControl : public ::testing::Test {
protected:
    using State = Latching::State;

    // InState's number cast to the enum, where 1 is Normal as the defaults test shows.
    State state() const { return static_cast<State>(controller.InState()); }

    // Steps at one voltage until the state changes; returns the steps taken.
    uint32_t phaseLength(double voltage = 100.0) {
        State start = state();
        uint32_t steps = 0;
        // The 100000-step cap keeps a state that never changes from hanging the test; such a phase
        // returns 100000.
        while (state() == start && steps < 100000) {
            controller.Control(voltage);
            ++steps;
        }
        return steps;
    }

    void latch() {
        // A minimum above any computed speed makes the first speed latch, on step 11 from a fresh
        // controller. A failing ASSERT here ends only this helper, not the calling test.
        controller.SetMinimumPistonSpeed(AlwaysLatch);
        phaseLength();
        ASSERT_EQ(state(), State::Latched);
    }

    Latching controller;
};

TEST_F(LatchingControl, StartsWithTheInitialSettings) {
    EXPECT_EQ(controller.Method(), "Latching");
    EXPECT_EQ(controller.WhichController(), 3u);
    EXPECT_EQ(controller.InState(), 1u);
    EXPECT_EQ(controller.StateString(), "Normal");
    EXPECT_EQ(controller.GetMinimumPistonSpeed(), 0.5);
    EXPECT_EQ(controller.GetLatchedTime(), 5.0);
    EXPECT_EQ(controller.GetLoiterTime(), 5.0);
    EXPECT_EQ(controller.GetLatchedResistance(), 25.0);
    EXPECT_TRUE(std::isnan(controller.GetComputedPistonSpeed()));
    EXPECT_EQ(controller.GetTargetStandardDeviation(), 4.0);
    EXPECT_EQ(controller.GetIntegralInterval(), 300.0);
    EXPECT_EQ(controller.GetIntegralGain(), 0.003);
    EXPECT_EQ(controller.GetMaxScaleFactor(), 0.81);
    EXPECT_EQ(controller.GetMinScaleFactor(), 0.8);
    EXPECT_EQ(controller.GetComputedStandardDeviation(), 0.0);
    EXPECT_EQ(controller.GetScaleFactor(), 0.8);
}

// No speed is known before the eleventh step, so nothing latches before it.
TEST_F(LatchingControl, FirstSpeedComesOnTheEleventhStep) {
    controller.SetMinimumPistonSpeed(AlwaysLatch);
    for (int step = 1; step <= 10; ++step) {
        // Before latching, Control returns the gain-scheduled duty, which is 109 at 100 V with the
        // default scale factor.
        EXPECT_EQ(controller.Control(100.0), 109u);  // the gain-scheduled duty
        EXPECT_TRUE(std::isnan(controller.GetComputedPistonSpeed())) << step;
        EXPECT_EQ(state(), State::Normal) << step;
    }
    controller.Control(100.0);
    // The eleventh step computes the first speed and latches on that same step.
    EXPECT_GE(controller.GetComputedPistonSpeed(), 0.0);
    EXPECT_EQ(state(), State::Latched);
}

TEST_F(LatchingControl, AStillPistonLatchesBelowTheMinimumSpeedOnly) {
    controller.SetMinimumPistonSpeed(NeverLatch);
    controller.ReportPistonPosition(1.25);
    for (int step = 0; step < 11 * 16; ++step) controller.Control(100.0);  // the differentiator settles
    EXPECT_EQ(controller.GetComputedPistonSpeed(), 0.0);
    EXPECT_EQ(state(), State::Normal);  // 0.0 is not below 0.0
    controller.SetMinimumPistonSpeed(0.5);
    // A new speed comes within 11 steps, and a still piston's 0.0 is below 0.5.
    EXPECT_LE(phaseLength(), 11u);
    EXPECT_EQ(state(), State::Latched);
}

TEST_F(LatchingControl, LatchedDutyFollowsOhmsLawUpToTwentyAmperes) {
    latch();
    controller.SetScaleFactor(3.0);  // the profile's factors do not apply while latched
    controller.SetFudgeFactor(0.1);
    const struct {
        double voltage;
        double current;
        uint32_t duty;
    } cases[] = {{250.0, 10.0, 128}, {600.0, 24.0, 191}, {-5.0, -0.2, 64}, {500.0, 20.0, 191}, {0.0, 0.0, 64}};
    for (const auto& c : cases) {
        EXPECT_EQ(controller.Control(c.voltage), c.duty) << c.voltage;
        EXPECT_DOUBLE_EQ(controller.GetTargetCurrent(), c.current) << c.voltage;
    }
    // The new resistance applies at once: 500 V / 50 Ω = 10 A gives duty 128, and the controller
    // stays latched.
    controller.SetLatchedResistance(50.0);
    EXPECT_EQ(controller.Control(500.0), 128u);
    EXPECT_EQ(state(), State::Latched);
}

TEST_F(LatchingControl, PhasesLast525StepsEach) {
    latch();
    // 5 s × 105 = 525 steps, and the step that latched already counts, which leaves 524.
    EXPECT_EQ(controller.GetTimeRemaining(), 524u);
    EXPECT_EQ(controller.StateString(), "Latched");
    EXPECT_EQ(phaseLength(250.0), 525u);
    EXPECT_EQ(controller.StateString(), "Loiter");
    EXPECT_EQ(controller.GetTimeRemaining(), 524u);
    EXPECT_EQ(phaseLength(), 525u);  // no latching while loitering, however slow the piston
    EXPECT_EQ(controller.StateString(), "Normal");
    // The minimum speed is still AlwaysLatch, so a single step latches again.
    EXPECT_EQ(phaseLength(), 1u);
    EXPECT_EQ(controller.StateString(), "Latched");
}

TEST_F(LatchingControl, NewDurationsApplyFromTheNextEntry) {
    latch();
    controller.SetLatchedTime(1.0);
    controller.SetLoiterTime(0.5);  // 52.5 - 1 steps: period 51
    EXPECT_EQ(controller.GetLatchedTime(), 1.0);
    EXPECT_EQ(controller.GetLoiterTime(), 0.5);
    EXPECT_EQ(controller.GetTimeRemaining(), 524u);
    // The phase under way keeps its 525 steps. The new times apply to the phases that follow: 52
    // loiter steps, one normal step, then 1.0 s = 105 latched steps.
    EXPECT_EQ(phaseLength(), 525u);
    EXPECT_EQ(phaseLength(), 52u);
    EXPECT_EQ(phaseLength(), 1u);
    EXPECT_EQ(phaseLength(), 105u);
}

// Latched steps neither push positions nor count towards the interval;
// loiter steps do both.
TEST_F(LatchingControl, GainSchedulingPausesWhileLatched) {
    latch();
    // The interval is set while latched, and 525 latched steps leave both the scale factor and the
    // deviation untouched.
    controller.SetIntegralInterval(1.0);
    controller.SetScaleFactor(0.805);
    controller.ReportPistonPosition(2.0);
    EXPECT_EQ(phaseLength(), 525u);
    EXPECT_EQ(controller.GetScaleFactor(), 0.805);
    EXPECT_EQ(controller.GetComputedStandardDeviation(), 0.0);
    // The first 104 loiter steps fill the 105-step interval without adjusting.
    for (int step = 1; step < 105; ++step) controller.Control(100.0);
    EXPECT_EQ(controller.GetScaleFactor(), 0.805);
    controller.Control(100.0);
    // On the 105th step, 0.805 + 0.003 × 1 × (0 − 4) = 0.793 is held at the minimum 0.8, and the
    // loiter goes on.
    EXPECT_EQ(controller.GetScaleFactor(), 0.8);
    EXPECT_EQ(state(), State::Loiter);
}

TEST_F(LatchingControl, ForcingNormalKeepsTheCountAndTheSpeed) {
    latch();
    // 100 latched steps take the count from 524 to 424.
    for (int step = 0; step < 100; ++step) controller.Control(250.0);
    double speed = controller.GetComputedPistonSpeed();
    controller.ForceNormalOperation();
    EXPECT_EQ(controller.StateString(), "Normal");
    EXPECT_EQ(controller.GetTimeRemaining(), 424u);
    EXPECT_EQ(controller.GetComputedPistonSpeed(), speed);
    controller.SetMinimumPistonSpeed(NeverLatch);
    EXPECT_EQ(controller.Control(100.0), 109u);  // a gain-scheduled step again
    EXPECT_EQ(state(), State::Normal);
    // Normal steps leave the remaining count where it was.
    EXPECT_EQ(controller.GetTimeRemaining(), 424u);
}

}  // namespace
