/*
 * Tests the building blocks of the controllers. VI_Table interpolates a current from a voltage
 * over vitable, and a table ends at its first zero-voltage row. Two static mappings are checked:
 * amps to duty cycle, and seconds to ticks. ResistiveLoading follows that profile, scaled, and
 * scaled again by the fudge factor while retracting; it also tracks piston direction with an
 * epsilon dead band. The Profile fixture gives each test a fresh ResistiveLoading, and retract()
 * reports two positions to put it in the Retracting state first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "controller.h"
#include "resistive.h"
#include "vi_table.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Infinity = std::numeric_limits<double>::infinity();

// Compares exact bit patterns, so -0.0 is told apart from 0.0 and a NaN can be checked, which
// EXPECT_EQ on the values cannot do.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct Point {
    double voltage;
    double current;
};

TEST(VI_Table, InterpolatesWithinTheTable) {
    const Point points[] = {
        {100.0, 8.873333333333333},  // 6.1 + 32 x 5.2 / 60
        {68.0, 6.1},                 // a row's own voltage
        {1000.0, 25.0},              // the last row
        {0.01, 0.0},                 // the first row
        {750.0, 22.5},
        {240.0, 16.71875},
    };
    VI_Table table;
    for (const Point& p : points) EXPECT_DOUBLE_EQ(table.Interpolate(vitable, p.voltage), p.current) << p.voltage;
}

TEST(VI_Table, OutsideTheTableGivesZero) {
    VI_Table table;
    // Any voltage outside the table, NaN and the infinities included, gives exactly +0.0.
    for (double voltage : {0.005, 0.0, -5.0, 1000.5, NaN, Infinity, -Infinity})
        EXPECT_EQ(bitsOf(table.Interpolate(vitable, voltage)), bitsOf(0.0)) << voltage;
}

TEST(VI_Table, EndsAtTheFirstZeroVoltageRow) {
    // The row at 0.0 volts ends the table, so {10.0, 50.0} is never used. 2.0 V lies halfway
    // between 1 and 3 V, giving 3.0 A, and 0.5 V lies below the first row, giving 0.
    const VoltageToCurrentMap shortTable[] = {{1.0, 2.0}, {3.0, 4.0}, {0.0, 0.0}, {10.0, 50.0}};
    VI_Table table;
    EXPECT_EQ(table.Interpolate(shortTable, 2.0), 3.0);
    EXPECT_EQ(table.Interpolate(shortTable, 5.0), 2.0);  // above the first row's current: that current
    EXPECT_EQ(table.Interpolate(shortTable, 0.5), 0.0);
}

TEST(Controller, CurrentToDutyCycle) {
    const struct {
        double amps;
        uint32_t duty;
    } cases[] = {
        {0.0, 64}, {10.0, 128}, {25.0, 191}, {-1.0, 64}, {-11.0, 64},     {19.84, 191},    {19.7, 190},
        {1.0, 70}, {1e30, 191}, {-1e30, 64}, {NaN, 64},  {Infinity, 191}, {-Infinity, 64},
    };
    // The cases fit 64 + 6.4 × amps, rounded to the nearest and held to 64..191. For example, 19.7
    // A gives 190.08, which is 190, and 19.84 A gives 190.98, which is 191. NaN gives 64.
    for (const auto& c : cases) EXPECT_EQ(Controller::CurrentToDutyCycle(c.amps), c.duty) << c.amps;
}

TEST(Controller, PeriodInTicks) {
    const struct {
        double seconds;
        uint32_t ticks;
    } cases[] = {
        {300.0, 31499}, {5.0, 524},           {1.0, 104},  {0.005, 0},         {0.0, 4294967295u}, {-1.0, 4294967190u},
        {NaN, 0},       {1e300, 4294967295u}, {-1e300, 0}, {4e7, 4199999999u}, {5e7, 955032703u},
    };
    // The cases fit 105 ticks a second, rounded, minus one, taken modulo 2^32. For example, 300 s
    // gives 31500 − 1 = 31499, 0 s gives 4294967295, and 5e7 s gives 5249999999, which is
    // 955032703. NaN and -1e300 give 0, and 1e300 gives the largest value.
    for (const auto& c : cases) EXPECT_EQ(Controller::PeriodInTicks(c.seconds), c.ticks) << c.seconds;
}

class Profile : public ::testing::Test {
protected:
    // A fall of 1.0 is more than epsilon, so the direction turns to Retracting.
    void retract() {
        controller.ReportPistonPosition(0.0);
        controller.ReportPistonPosition(-1.0);
        ASSERT_EQ(controller.PistonDirection(), Controller::Retracting);
    }

    ResistiveLoading controller;
};

TEST_F(Profile, StartsWithTheInitialTuning) {
    EXPECT_EQ(controller.GetScaleFactor(), 0.8);
    EXPECT_EQ(controller.GetFudgeFactor(), 0.6);
    EXPECT_EQ(controller.GetEpsilon(), 0.05);
    EXPECT_EQ(controller.GetTargetCurrent(), 0.0);
    EXPECT_EQ(controller.PistonDirection(), Controller::Extending);
}

TEST_F(Profile, FollowsTheTableWhileExtending) {
    // 100 V gives 8.8733 A from the table, and the scale of 0.8 makes that 7.0987 A, duty 109.
    // 1000 V gives 25 × 0.8 = 20 A, which is 192 and is held to 191.
    EXPECT_EQ(controller.FollowProfile(100.0), 109u);
    EXPECT_DOUBLE_EQ(controller.GetTargetCurrent(), 7.0986666666666665);
    EXPECT_EQ(controller.FollowProfile(1000.0), 191u);
    EXPECT_EQ(controller.GetTargetCurrent(), 20.0);
    EXPECT_EQ(controller.FollowProfile(0.0), 64u);
    EXPECT_EQ(controller.GetTargetCurrent(), 0.0);
}

TEST_F(Profile, AppliesTheFudgeFactorWhileRetracting) {
    retract();
    // While retracting, the fudge factor applies as well: 8.8733 × 0.8 × 0.6 = 4.2592 A, which is
    // duty 91.26, rounded to 91.
    EXPECT_EQ(controller.FollowProfile(100.0), 91u);
    EXPECT_DOUBLE_EQ(controller.GetTargetCurrent(), 4.2592);
}

TEST_F(Profile, UsesTheFactorsSetLast) {
    controller.SetScaleFactor(1.0);
    controller.SetFudgeFactor(0.5);
    EXPECT_EQ(controller.FollowProfile(500.0), Controller::CurrentToDutyCycle(20.0));
    retract();
    // The table gives 20 A at 500 V, so with fudge 0.5 the target is 10 A, duty 128.
    EXPECT_EQ(controller.FollowProfile(500.0), 128u);
    EXPECT_EQ(controller.GetTargetCurrent(), 10.0);
}

TEST_F(Profile, ResistiveControlIsTheProfile) {
    // For this controller Control gives the same duty cycle as FollowProfile does.
    EXPECT_EQ(controller.Control(100.0), 109u);
    EXPECT_EQ(controller.Control(0.0), 64u);
    EXPECT_EQ(controller.Control(1000.0), 191u);
    retract();
    EXPECT_EQ(controller.Control(100.0), 91u);
}

TEST_F(Profile, PistonMotionCountsOnlyChangesAboveEpsilon) {
    const struct {
        double position;
        Controller::PistonMotion motion;
    } reports[] = {
        {0.0, Controller::Extending},   {0.03, Controller::Extending},  // 0.03 <= 0.05
        {0.10, Controller::Extending},  {0.0, Controller::Retracting},  // 0.07, then -0.10
        {0.05, Controller::Retracting},                                 // exactly epsilon
        {0.0, Controller::Retracting},  {0.2, Controller::Extending},
        {0.24, Controller::Extending},  {0.20, Controller::Extending},  // -0.04
    };
    // Each position is compared with the one reported just before it, and only a change larger
    // than epsilon sets the direction. A change of exactly 0.05 keeps it.
    for (const auto& r : reports) {
        controller.ReportPistonPosition(r.position);
        EXPECT_EQ(controller.PistonDirection(), r.motion) << r.position;
    }
}

TEST_F(Profile, ACreepBelowEpsilonNeverChangesTheMotion) {
    retract();
    // Steps of 0.04 are each compared with the previous report, so they never add up to a change,
    // even over a rise of 4.0.
    for (int i = 1; i <= 100; ++i) {  // from -1.0 to 3.0, the other way
        controller.ReportPistonPosition(-1.0 + i * 0.04);
        EXPECT_EQ(controller.PistonDirection(), Controller::Retracting) << i;
    }
    controller.SetEpsilon(0.03);
    controller.ReportPistonPosition(3.04);
    EXPECT_EQ(controller.PistonDirection(), Controller::Extending);
}

TEST(ResistiveLoading, AnswersNaNForTheQuantitiesOfOtherControllers) {
    ResistiveLoading controller;
    const std::vector<double> answers = {
        controller.GetTargetStandardDeviation(),
        controller.GetIntegralInterval(),
        controller.GetIntegralGain(),
        controller.GetLatchedTime(),
        controller.GetLoiterTime(),
        controller.GetMaxScaleFactor(),
        controller.GetMinScaleFactor(),
        controller.GetMinimumPistonSpeed(),
        controller.GetComputedPistonSpeed(),
        controller.GetComputedStandardDeviation(),
    };
    // 0x7FF8000000000000 is the bit pattern of the positive quiet NaN that std::numeric_limits
    // gives on IEEE 754 doubles.
    for (double answer : answers) EXPECT_EQ(bitsOf(answer), 0x7FF8000000000000u);
    EXPECT_EQ(controller.Method(), "Resistive");
    EXPECT_EQ(controller.WhichController(), 1u);
    EXPECT_EQ(controller.InState(), 0u);
}

}  // namespace
