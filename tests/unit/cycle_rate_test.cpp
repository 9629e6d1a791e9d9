#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CycleRate.h"

namespace {

// Runs the loop at each rate (cycles a second) for the seconds given, one
// phase after another, and collects the lines reported with the second in
// which each came.
struct Phase {
    double rate;
    int seconds;
};

std::vector<std::string> reported(const std::vector<Phase>& phases) {
    CycleRate watch(105, 0.9, 10);
    std::vector<std::string> lines;
    double t = 1000.0;
    for (const Phase& phase : phases) {
        const double end = t + phase.seconds;
        while (t < end) {
            const std::string line = watch.Cycle(t);
            if (!line.empty()) lines.push_back(line + " @" + std::to_string(static_cast<int>(t - 1000.0)));
            t += 1.0 / phase.rate;
        }
    }
    return lines;
}

TEST(CycleRate, SlowAndBackAreReportedOncePerChange) {
    struct Case {
        const char* name;
        std::vector<Phase> phases;
        std::vector<std::string> lines;
    } cases[] = {
        {"AtRate", {{105, 60}}, {}},
        {"JustAboveTheFloor", {{95, 60}}, {}},
        {"SlowFromTheStart", {{50, 30}}, {"Control loop slow: 50 cycles/s @10"}},
        // A short hiccup does not bring the ten-second average below the floor.
        {"ShortStall", {{105, 20}, {20, 1}, {105, 20}}, {}},
        // A loaded computer: seconds below the floor now and then, never ten in a row.
        {"Hovering", {{105, 5}, {92, 2}, {97, 2}, {92, 3}, {97, 1}, {92, 9}, {100, 1}, {92, 9}, {105, 10}}, {}},
        {"SlowThenBack",
         {{105, 20}, {21, 20}, {105, 30}},
         {"Control loop slow: 21 cycles/s @30", "Control loop back to 96 cycles/s @49"}},
        // One cycle in several seconds closes the empty seconds too.
        {"NearlyStopped", {{105, 15}, {0.5, 12}, {105, 25}},
         {"Control loop slow: 1 cycles/s @25", "Control loop back to 105 cycles/s @37"}},
    };
    for (const Case& c : cases) EXPECT_EQ(reported(c.phases), c.lines) << c.name;
}

}  // namespace
