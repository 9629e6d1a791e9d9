#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TimeSteps.h"

namespace {

const int32_t Noon = 1767268800;  // 2026-01-01T12:00:00Z
const uint32_t Week = ClockSteps::MillisecondsPerWeek;

// What goes through: the records with their times and codes, and the steps.
struct Seen {
    std::vector<uint64_t> sequence;
    std::vector<int64_t> time;  // µs
    std::vector<int> quality;
    std::vector<ClockSteps::Step> steps;
};

// Records of a stretch: host stamp, sequence number and NAV440 time of week
// each; step k of the host clock, the NAV440 and the sequence numbers given
// separately, so a stretch can be a clock step, a stall or a pause.
struct Stretch {
    uint64_t records;
    int64_t hostStep;  // µs before the first record
    uint32_t navStep;  // ms before the first record
    uint64_t sequenceStep;  // before the first record
    int64_t hostPace = 10000;  // µs per record after the first
    uint32_t navPace = 10;  // ms per record after the first
};

Seen run(uint32_t itow, const std::vector<Stretch>& stretches, bool bogusItow = false) {
    Seen seen;
    ClockSteps clock(
        [&](const std::string&, const LogEntryRep& r, const TimeStamp& t, uint8_t q) {
            seen.sequence.push_back(r.sequenceNumber);
            seen.time.push_back(int64_t(t.Seconds()) * 1000000 + t.MicroSeconds());
            seen.quality.push_back(q);
        },
        [&](const ClockSteps::Step& s) { seen.steps.push_back(s); });
    int64_t host = int64_t(Noon) * 1000000;
    uint64_t sequence = 0;
    bool first = true;
    for (const Stretch& s : stretches) {
        for (uint64_t k = 0; k < s.records; ++k) {
            if (!first) {
                host += k == 0 ? s.hostStep : s.hostPace;
                itow = (itow + (k == 0 ? s.navStep : s.navPace)) % Week;
                sequence += k == 0 ? s.sequenceStep : 1;
            }
            first = false;
            LogEntryRep r;
            std::memset(static_cast<void*>(&r), 0, sizeof r);
            r.Epoch = TimeStamp(static_cast<int32_t>(host / 1000000), static_cast<int32_t>(host % 1000000));
            r.sequenceNumber = static_cast<unsigned long long>(sequence);
            r.Ahrs.timeITOW = bogusItow ? 0xDEADBEEFu : itow;
            clock.Add("D000000", r);
        }
    }
    clock.EndRun();
    return seen;
}

uint64_t total(const std::vector<Stretch>& stretches) {
    uint64_t n = 0;
    for (const Stretch& s : stretches) n += s.records;
    return n;
}

TEST(ClockSteps, ConfirmedStepsAndWhatIsNoStep) {
    const int64_t hour = 3600000000LL, day = 86400000000LL;
    struct Case {
        const char* what;
        uint32_t itow;
        std::vector<Stretch> stretches;
        bool bogus;
        std::vector<double> steps;  // s, as found
    };
    const std::vector<Case> cases = {
        {"an hour back", 1000000, {{300, 0, 10, 1}, {300, -hour + 10000, 10, 1}}, false, {-3600.0}},
        {"a day forward", 1000000, {{300, 0, 10, 1}, {300, day + 10000, 10, 1}}, false, {86400.0}},
        {"back then forward", 1000000,
         {{300, 0, 10, 1}, {300, -hour + 10000, 10, 1}, {300, day + 10000, 10, 1}}, false, {-3600.0, 86400.0}},
        {"across the week's wrap", Week - 1500, {{300, 0, 10, 1}, {300, -hour + 10000, 10, 1}}, false, {-3600.0}},
        {"a lost packet beside the step", 1000000, {{300, 0, 10, 1}, {300, -hour + 20000, 20, 1}}, false, {-3600.0}},
        {"bogus data: no time of week", 1000000, {{300, 0, 10, 1}, {300, -hour + 10000, 10, 1}}, true, {}},
        {"no GPS time: the time of week stands", 0, {{300, 0, 0, 1, 10000, 0}, {300, -hour, 0, 1, 10000, 0}}, false,
         {}},
        // A stall read as a backlog stamped late: the jump is not kept up.
        {"a stall stamped late", 1000000, {{300, 0, 10, 1}, {3000, 30000000, 10, 1, 1, 10}, {300, 10000, 10, 1}},
         false, {}},
        // stop/start: the sequence numbers ran on, the NAV440 time too.
        {"a pause", 1000000, {{300, 0, 10, 1}, {300, 50000000, 50000, 5000}}, false, {}},
        {"a unit stopped and its time gone on", 1000000, {{300, 0, 10, 1}, {300, 2000000, 2000, 1}}, false, {}},
        // Nothing after the jump to confirm it.
        {"a jump on the last record", 1000000, {{300, 0, 10, 1}, {1, -hour, 10, 1}}, false, {}},
        {"one record keeps pace after it", 1000000, {{300, 0, 10, 1}, {2, -hour + 10000, 10, 1}}, false,
         {-3600.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen seen = run(c.itow, c.stretches, c.bogus);
        ASSERT_EQ(seen.sequence.size(), total(c.stretches));
        for (size_t k = 1; k < seen.sequence.size(); ++k) ASSERT_GT(seen.sequence[k], seen.sequence[k - 1]);
        ASSERT_EQ(seen.steps.size(), c.steps.size());
        for (size_t k = 0; k < c.steps.size(); ++k) EXPECT_NEAR(seen.steps[k].seconds, c.steps[k], 1e-9);
        if (c.steps.empty()) {
            for (int q : seen.quality) EXPECT_EQ(q, ClockSteps::AsRecorded);
            continue;
        }
        // Corrected time never goes back.
        for (size_t k = 1; k < seen.time.size(); ++k) EXPECT_GE(seen.time[k], seen.time[k - 1]) << k;
        EXPECT_EQ(seen.quality.front(), ClockSteps::AsRecorded);
        EXPECT_EQ(seen.quality.back(), ClockSteps::CorrectedAcrossStep);
        const size_t firstStep = static_cast<size_t>(seen.steps.front().sequence);
        EXPECT_EQ(seen.quality[firstStep - 1], ClockSteps::AsRecorded);
        EXPECT_EQ(seen.quality[firstStep], ClockSteps::CorrectedAcrossStep);
        EXPECT_EQ(seen.steps.front().sequence, c.stretches.front().records);
    }
}

TEST(ClockSteps, TheNavigationPaceAcrossTheWeeksEnd) {
    struct Case {
        uint64_t s0;
        uint32_t i0;
        uint64_t s1;
        uint32_t i1;
        int64_t pace;
    };
    const Case cases[] = {
        {0, 1000, 1, 1010, 10},           {0, Week - 5, 1, 5, 10},        {0, Week - 10, 1, 0, 10},
        {0, 1000, 3, 1030, 30},           {0, 1000, 1, 1000, -1},         {0, 1000, 1, 990, -1},
        {0, 1000, 1, 1000 + 201, -1},     {5, 1000, 5, 1010, -1},         {0, 0xDEADBEEFu, 1, 0xDEADBEEFu, -1},
        {0, Week, 1, 10, -1},             {0, 1000, 10, 2000, 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClockSteps::NavPace(c.s0, c.i0, c.s1, c.i1), c.pace) << c.s0 << ' ' << c.i0 << ' ' << c.s1 << ' '
                                                                      << c.i1;
    }
}

}  // namespace
