#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LiveFeed.h"
#include "Messages.h"
#include "Pattern.h"
#include "RecordFields.h"

namespace {

using std::chrono::milliseconds;

// A record at t seconds with the PTO box's reply or without it.
LogEntryRep record(uint64_t sequence, double t, bool reply = true) {
    LogEntryRep r;
    r.Epoch = TimeStamp(1767268800.0 + t);
    r.sequenceNumber = sequence;
    r.Hotel.RectifiedVoltage = 50.0;
    r.Hotel.RectifiedCurrent = 2.0 + double(sequence % 7);
    if (reply) r.PTO.PistonDistance = Fixed<10>(1.5);
    r.Controller = 3u;
    r.LatchingControllerState = 2u;
    return r;
}

// Every frame waiting for the viewer, run together.
std::string drain(LiveFeed& feed, const std::shared_ptr<LiveFeed::Viewer>& viewer) {
    std::string all;
    for (std::string frame; !(frame = feed.NextFrame(viewer, milliseconds(0))).empty();) all += frame;
    return all;
}

// The points of the frames: [time, sequence, [values] ...].
std::vector<uint64_t> sequences(const std::string& frames) {
    static const Pattern Point(R"(\[\d+\.\d{6},(\d+),\[)");
    std::vector<uint64_t> found;
    for (const Pattern::Groups& point : Point.SearchAll(frames)) found.push_back(std::stoull(point[1]));
    return found;
}

TEST(LiveFeed, PowerIsRectifiedVoltageTimesCurrent) {
    const LogEntryRep r = record(3, 0);  // 50 V, 5 A
    EXPECT_DOUBLE_EQ(FindRecordField("rectified_power")->Physical(r), 250.0);
}

// 10 s at 100 records/s to a viewer of 10 s on 100 pixels: one point a
// tenth of a second, the last one the latest record; at full rate, all.
TEST(LiveFeed, EachViewerGetsWhatItsPlotCanShow) {
    LiveFeed feed("test");
    auto decimated = feed.Subscribe(10, 100, false, {});
    auto full = feed.Subscribe(10, 100, true, {"piston"});
    std::string frames, fullFrames;
    for (uint64_t k = 0; k < 1000; ++k) {
        feed.Record(record(k, k * 0.01 + 0.005, k % 10 != 9));
        if (k % 10 == 0) {
            feed.Tick();
            frames += drain(feed, decimated);
            fullFrames += drain(feed, full);
        }
    }
    feed.Tick();
    frames += drain(feed, decimated);
    fullFrames += drain(feed, full);
    // Each frame: the points closed since the last one, and the open tail.
    static const Pattern Tail("\"tail\":[^\n]*");
    const std::vector<uint64_t> closed = sequences(Tail.Replace(frames, ""));
    EXPECT_GE(closed.size(), 98u);
    EXPECT_LE(closed.size(), 101u);
    EXPECT_EQ(sequences(frames).back(), 999u);
    // A bucket's record without a PTO reply does not blank the piston.
    EXPECT_EQ(frames.find("[null,"), std::string::npos);

    EXPECT_EQ(sequences(fullFrames).size(), 1000u);
    EXPECT_NE(fullFrames.find("\"units\":\"in\""), std::string::npos);
    EXPECT_EQ(fullFrames.find("electrical_power"), std::string::npos);
    // The missing replies stay missing at full rate.
    EXPECT_NE(fullFrames.find(",[null]]"), std::string::npos);
}

// A viewer that never reads holds at most QueuedFrames frames; the rest are
// dropped and counted, and a new viewer starts with the window's history.
TEST(LiveFeed, AStalledViewerCostsABoundedQueue) {
    LiveFeed feed("test");
    auto stalled = feed.Subscribe(120, 600, false, {});
    for (uint64_t k = 0; k < 3000; ++k) {
        feed.Record(record(k, k * 0.01));
        if (k % 10 == 0) feed.Tick();
    }
    const uint64_t dropped = feed.Dropped(stalled);
    EXPECT_GE(dropped, 300u - LiveFeed::QueuedFrames);
    const std::string waiting = drain(feed, stalled);
    EXPECT_LE(std::count(waiting.begin(), waiting.end(), '\n') / 3, static_cast<long>(LiveFeed::QueuedFrames) + 1);

    auto late = feed.Subscribe(120, 600, false, {});
    const std::vector<uint64_t> history = sequences(drain(feed, late));
    ASSERT_FALSE(history.empty());
    EXPECT_LE(history.front(), 20u);  // the last of the first 0.2 s
    EXPECT_EQ(history.back(), 2999u);
    feed.Unsubscribe(stalled);
    EXPECT_EQ(feed.Health().droppedFrames, dropped);
}

TEST(LiveFeed, HealthOfTheStream) {
    LiveFeed feed("test");
    EXPECT_FALSE(feed.Health().any);
    for (uint64_t k : {0, 1, 2, 5, 6, 9}) feed.Record(record(k, k * 0.01, k != 6));
    feed.BadDatagram(17);
    LiveHealth h = feed.Health();
    EXPECT_EQ(h.records, 6u);
    EXPECT_EQ(h.gaps, 2u);
    EXPECT_EQ(h.missing, 4u);
    EXPECT_DOUBLE_EQ(h.ptoShare, 5.0 / 6.0);
    EXPECT_EQ(h.controller, "latching");
    EXPECT_EQ(h.latching, "latched");
    EXPECT_EQ(h.badDatagrams, 1u);
    EXPECT_EQ(h.lastBadSize, 17u);
    EXPECT_EQ(h.runs, 1u);
    EXPECT_LT(h.sinceRestart, 0);
    EXPECT_FALSE(h.stopped);

    // A logger that starts again from 0, with and without its end datagram.
    feed.Record(record(0, 1.0));
    EXPECT_EQ(feed.Health().runs, 2u);
    feed.Record(record(1, 1.01));
    feed.RunEnded();
    feed.Record(record(0, 2.0));
    h = feed.Health();
    EXPECT_EQ(h.runs, 3u);
    EXPECT_EQ(h.records, 1u);
    EXPECT_EQ(h.gaps, 0u);
    EXPECT_GE(h.sinceRestart, 0);
}

}  // namespace
