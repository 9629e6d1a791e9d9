#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BacklogStamps.h"
#include "SampleHold.h"

namespace {

const uint32_t Week = MillisecondsPerWeek;

TEST(TimeOfWeek, AdvancesAcrossTheEndOfTheWeek) {
    struct Case {
        uint32_t from, to, advance;
    } cases[] = {
        {1000, 1010, 10},
        {0, 0, 0},
        {Week - 10, 0, 10},
        {Week - 5, 15, 20},
        {Week - 1, Week - 1, 0},
        {30, 20, Week - 10},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeOfWeekAdvance(c.from, c.to), c.advance) << c.from << " -> " << c.to;
}

// A backlog read 1 ms apart at t = 100 s; the unit's times say when each
// packet was sampled.
std::vector<BacklogPacket> burst(const std::vector<uint32_t>& itows, int64_t firstRead = 100000000) {
    std::vector<BacklogPacket> packets;
    for (size_t k = 0; k < itows.size(); ++k) packets.push_back({firstRead + static_cast<int64_t>(k) * 1000, itows[k]});
    return packets;
}

TEST(BacklogStamps, StampsFromTheNewestReadBackByTheUnitsOwnTimes) {
    struct Case {
        const char* what;
        std::vector<uint32_t> itows;
        uint32_t period;
        bool ownClock;
        uint32_t lost;
        std::vector<int64_t> behindNewest;  // microseconds, oldest first
    } cases[] = {
        {"even pace", {5000, 5010, 5020, 5030}, 10, true, 0, {30000, 20000, 10000, 0}},
        {"period unknown", {5000, 5010, 5020}, 0, true, 0, {20000, 10000, 0}},
        {"two packets lost", {5000, 5010, 5040}, 10, true, 2, {40000, 30000, 0}},
        {"across the week's end", {Week - 20, Week - 10, 0, 10}, 10, true, 0, {30000, 20000, 10000, 0}},
        {"a step of 11 ms rounds to one period", {5000, 5011, 5020}, 10, true, 0, {20000, 9000, 0}},
        {"standing still", {5000, 5000, 5000}, 10, false, 0, {}},
        {"going back", {5020, 5010, 5030}, 10, false, 0, {}},
        {"not whole periods", {5000, 5015, 5030}, 10, false, 0, {}},
        {"outside the week", {Week, Week + 10, Week + 20}, 10, false, 0, {}},
        {"bogus: the canned word", {0xDEADBEEFu, 0xDEADBEEFu, 0xDEADBEEFu}, 10, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BacklogPacket> packets = burst(c.itows);
        const BacklogStamping s = StampBacklog(packets, c.period, nullptr);
        ASSERT_EQ(s.stampMicroseconds.size(), packets.size());
        EXPECT_EQ(s.fromOwnClock, c.ownClock);
        if (!c.ownClock) {
            for (size_t k = 0; k < packets.size(); ++k)
                EXPECT_EQ(s.stampMicroseconds[k], packets[k].readMicroseconds) << "read times stand";
            continue;
        }
        EXPECT_EQ(s.lost, c.lost);
        for (size_t k = 0; k < packets.size(); ++k)
            EXPECT_EQ(packets.back().readMicroseconds - s.stampMicroseconds[k], c.behindNewest[k]) << k;
        EXPECT_NEAR(s.lateSeconds, (packets.front().readMicroseconds - s.stampMicroseconds.front()) / 1e6, 1e-9);
    }
}

TEST(BacklogStamps, RefusesStampsThatCannotBeTrue) {
    // Stamps older than the packet read before the backlog.
    const std::vector<BacklogPacket> packets = burst({5000, 5010, 5020});
    const BacklogPacket tooLate{packets.back().readMicroseconds - 15000, 4990};
    EXPECT_FALSE(StampBacklog(packets, 10, &tooLate).fromOwnClock);
    const BacklogPacket before{packets.back().readMicroseconds - 35000, 4990};
    EXPECT_TRUE(StampBacklog(packets, 10, &before).fromOwnClock);
    // Times that say packets were sampled after they were read: a 1 kHz
    // unit's packets read 1.9 ms apart cannot all have waited.
    std::vector<BacklogPacket> fast;
    for (int k = 0; k < 5; ++k) fast.push_back({100000000 + k * 1900, 5000u + static_cast<uint32_t>(k)});
    EXPECT_FALSE(StampBacklog(fast, 1, nullptr).fromOwnClock);
    // A span longer than any buffer holds.
    EXPECT_FALSE(StampBacklog(burst({5000, 5010, 705010}), 10, nullptr).fromOwnClock);
}

LogEntryRep recordWithTime(uint32_t itow) {
    LogEntryRep r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.Ahrs.timeITOW = itow;
    r.PTO.ShuntRelay = static_cast<unsigned short>(1);
    return r;
}

struct Committed {
    std::vector<LogEntryRep> records;
    void operator()(const LogEntryRep& r) { records.push_back(r); }
};

int64_t stampOf(const LogEntryRep& r) {
    const TimeStamp t = r.Epoch;
    return static_cast<int64_t>(t.Seconds()) * 1000000 + t.MicroSeconds();
}

// Records leave in sample order, each once its reply and stamp are final.
TEST(SampleHold, RecordsWaitForTheirReplyInOrder) {
    SampleHold hold;
    Committed out;
    auto release = [&] { hold.Release([&](const LogEntryRep& r) { out(r); }); };
    // Sample 0 asks the box; samples 1 and 2 come while it is outstanding.
    EXPECT_EQ(hold.Add(recordWithTime(1000), 10000000, 10.00, 1000, true), "");
    EXPECT_EQ(hold.Add(recordWithTime(1010), 10010000, 10.01, 1010, false), "");
    EXPECT_EQ(hold.Add(recordWithTime(1020), 10020000, 10.02, 1020, false), "");
    release();
    EXPECT_TRUE(out.records.empty()) << "the oldest waits for its reply";
    PTO_ControllerData reply;
    reply.PistonDistance = Real(3.5);
    reply.ShuntRelay = static_cast<unsigned short>(0);
    hold.Answer(&reply);
    release();
    ASSERT_EQ(out.records.size(), 2u) << "the newest stamp stays open until the next packet or 2 ms";
    EXPECT_DOUBLE_EQ(static_cast<Real>(out.records[0].PTO.PistonDistance), 3.5);
    EXPECT_EQ(static_cast<unsigned short>(out.records[0].PTO.ShuntRelay), 0) << "the reply's direction";
    EXPECT_EQ(static_cast<unsigned short>(out.records[1].PTO.ShuntRelay), 0) << "and the later records'";
    EXPECT_EQ(stampOf(out.records[0]), 10000000) << "stamped with its packet's read time";
    EXPECT_EQ(stampOf(out.records[1]), 10010000);
    EXPECT_GT(hold.GroupDeadline(), 10.02);
    EXPECT_EQ(hold.CloseGroup(), "");
    release();
    ASSERT_EQ(out.records.size(), 3u);
    EXPECT_EQ(stampOf(out.records[2]), 10020000);

    // A reply that never comes: the stop path commits the record absent,
    // its own piston direction kept.
    hold.Add(recordWithTime(1030), 10030000, 10.03, 1030, true);
    std::string line;
    hold.ReleaseAll([&](const LogEntryRep& r) { out(r); }, line);
    ASSERT_EQ(out.records.size(), 4u);
    EXPECT_EQ(static_cast<Real>(out.records[3].PTO.UpperSpringPressure), 0.0);
    EXPECT_EQ(static_cast<unsigned short>(out.records[3].PTO.ShuntRelay), 1);
    EXPECT_EQ(hold.Size(), 0u);
}

TEST(SampleHold, StampsABacklogFromTheUnitsClockAndSaysSo) {
    SampleHold hold;
    Committed out;
    // The normal pace: 10 ms, read 10 ms apart.
    int64_t read = 50000000;
    double seconds = 50.0;
    uint32_t itow = Week - 300;
    for (int k = 0; k < 5; ++k) {
        // read: µs, seconds: the same moment in s.
        EXPECT_EQ(hold.Add(recordWithTime(itow), read, seconds, itow, false),  // NOLINT(readability-suspicious-call-argument)
                  "");
        read += 10000;
        seconds += 0.010;
        itow += 10;
    }
    // A stall of 3 s: 300 packets waited, read 0.1 ms apart, across the end
    // of the week.
    read += 3000000;
    seconds += 3.0;
    std::string line;
    for (int k = 0; k < 300; ++k) {
        const uint32_t time = (itow + 10 * static_cast<uint32_t>(k)) % Week;
        const std::string added = hold.Add(recordWithTime(time), read + int64_t{k} * 100, seconds + k * 0.0001, time, false);
        if (!added.empty()) line = added;
    }
    EXPECT_EQ(line, "") << "the backlog goes on";
    // The next packet at the normal pace ends it.
    const uint32_t next = (itow + 3000) % Week;
    line = hold.Add(recordWithTime(next), read + 30000 + 10000, seconds + 0.04, next, false);
    EXPECT_EQ(line, "NAV440 backlog: 300 packets read 3.0 s late after a stall; stamped from their own clock");
    hold.Release([&](const LogEntryRep& r) { out(r); });
    ASSERT_EQ(out.records.size(), 305u);
    const int64_t newestRead = read + int64_t{299} * 100;
    for (size_t k = 5; k < 305; ++k)
        ASSERT_EQ(stampOf(out.records[k]), newestRead - static_cast<int64_t>(304 - k) * 10000) << k;
    for (size_t k = 1; k < out.records.size(); ++k)
        ASSERT_GT(stampOf(out.records[k]), stampOf(out.records[k - 1])) << "stamps in order at " << k;
}

TEST(SampleHold, BacklogLineCountsPacketsLostToAFullBuffer) {
    SampleHold hold;
    hold.Add(recordWithTime(1000), 1000000, 1.0, 1000, false);
    hold.Add(recordWithTime(1010), 1010000, 1.01, 1010, false);
    // 1.2 s stalled; the buffer kept only the last twelve packets, so the
    // unit's times show 108 missing between the last packet read before the
    // stall and the first one after it.
    for (uint32_t k = 0; k < 12; ++k)
        hold.Add(recordWithTime(2100 + 10 * k), 2220000 + k * 100, 2.22 + k * 0.0001, 2100 + 10 * k, false);
    EXPECT_EQ(hold.CloseGroup(),
              "NAV440 backlog: 12 packets read 0.1 s late after a stall; stamped from their own clock; 108 packets "
              "lost to a full serial buffer");
}

// A reader held up between two packets that both waited on the line is
// still in the same backlog; one that falls a few packets behind under load
// gets its stamps from the unit's clock without a line.
TEST(SampleHold, ABacklogSpansAHoldUpOfTheReaderAndSmallOnesGoUnreported) {
    SampleHold hold;
    Committed out;
    hold.Add(recordWithTime(1000), 1000000, 1.0, 1000, false);
    for (uint32_t k = 0; k < 30; ++k) {
        // The reader is held up 50 ms after the 10th packet.
        const int64_t read = 1400000 + k * 100 + (k >= 10 ? 50000 : 0);
        EXPECT_EQ(hold.Add(recordWithTime(1010 + 10 * k), read, read / 1e6, 1010 + 10 * k, false, k > 0), "") << k;
    }
    EXPECT_EQ(hold.CloseGroup(), "NAV440 backlog: 30 packets read 0.2 s late after a stall; stamped from their own clock");
    for (uint32_t k = 0; k < 3; ++k) hold.Add(recordWithTime(1310 + 10 * k), 1500000 + k * 100, 1.5 + k * 0.0001, 1310 + 10 * k, false, k > 0);
    EXPECT_EQ(hold.CloseGroup(), "") << "20 ms behind is no stall";
    hold.Release([&](const LogEntryRep& r) { out(r); });
    ASSERT_EQ(out.records.size(), 34u);
    for (size_t k = 1; k < 31; ++k) EXPECT_EQ(stampOf(out.records[k]), 1452900 - static_cast<int64_t>(30 - k) * 10000) << k;
    EXPECT_EQ(stampOf(out.records[31]), 1500200 - 20000);
}

TEST(SampleHold, TwoQuickPacketsAreJitterNotABacklog) {
    SampleHold hold;
    Committed out;
    hold.Add(recordWithTime(1000), 1000000, 1.0, 1000, false);
    hold.Add(recordWithTime(1010), 1015000, 1.015, 1010, false);
    hold.Add(recordWithTime(1020), 1015500, 1.0155, 1020, false);
    EXPECT_EQ(hold.CloseGroup(), "");
    hold.Release([&](const LogEntryRep& r) { out(r); });
    ASSERT_EQ(out.records.size(), 3u);
    EXPECT_EQ(stampOf(out.records[1]), 1015000);
    EXPECT_EQ(stampOf(out.records[2]), 1015500);
}

}  // namespace
