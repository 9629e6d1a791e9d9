#include <gtest/gtest.h>

#include <cmath>

#include "BuoyModel.h"
#include "Sea.h"
#include "SeaTrack.h"

namespace {

// The tracked sea must be the sea itself: over many steps (past several
// exact recomputations, through the build-up ramp) every quantity stays
// within rounding of a fresh sum of the components.
TEST(SeaTrack, FollowsTheSeaThroughRampAndRecomputations) {
    const BuoyParameters parameters;
    for (SeaKind kind : {SeaKind::Regular, SeaKind::Jonswap}) {
        SeaState state;
        state.kind = kind;
        state.height = 2.5;
        state.period = 7.0;
        const Sea sea(state, parameters);
        const double interval = 0.0025;
        SeaTrack track(sea, interval);
        double worst = 0;
        for (int k = 1; k <= 20000; ++k) {
            const double force = track.Advance();
            const Sea::Surface exact = sea.At(k * interval);
            worst = std::max(worst, std::fabs(force - exact.excitationForce));
            if (k % 997 == 0) {
                const Sea::Surface s = track.Surface();
                EXPECT_NEAR(s.elevation, exact.elevation, 1e-9) << k;
                EXPECT_NEAR(s.slope, exact.slope, 1e-9) << k;
                EXPECT_NEAR(s.slopeRate, exact.slopeRate, 1e-9) << k;
                EXPECT_NEAR(s.crossSlope, exact.crossSlope, 1e-9) << k;
                EXPECT_NEAR(s.crossSlopeRate, exact.crossSlopeRate, 1e-9) << k;
                EXPECT_NEAR(s.excitationForce, exact.excitationForce, 1e-6) << k;
            }
        }
        EXPECT_LT(worst, 1e-6) << Describe(state);
    }
}

// A step with the sea handed in is the same step as the model's own.
TEST(SeaTrack, ModelStepThroughEqualsStep) {
    BuoyParameters parameters;
    SeaState state;
    state.kind = SeaKind::PiersonMoskowitz;
    state.height = 3.0;
    state.period = 9.0;
    BuoyModel own(state, parameters), fed(state, parameters);
    const double h = parameters.TimeStep;
    for (int k = 0; k < 5000; ++k) {
        const BuoyModel::LoadCommand command{static_cast<uint32_t>(64 + k % 128), true};
        own.Step(command);
        const double t = fed.Current().time;
        fed.StepThrough(command, fed.Waves().At(t + h / 2).excitationForce, fed.Waves().At(t + h));
    }
    EXPECT_DOUBLE_EQ(own.Current().heave, fed.Current().heave);
    EXPECT_DOUBLE_EQ(own.Current().absorbedPower, fed.Current().absorbedPower);
    EXPECT_GT(std::fabs(own.Current().heave), 0.0);
}

}  // namespace
