#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiskForecast.h"
#include "TempDir.h"

namespace {

using Clock = DiskForecast::Clock;
const uint64_t GB = 1000ull * 1000 * 1000;
const uint64_t Disk = 100 * GB;
const uint64_t PerDay = 2419200000ull;  // 100 records/s of 280 bytes

struct Step {
    double hours;         // since the start
    uint64_t freeBytes;
    uint64_t written;     // bytes written since the start
    std::string text;     // what the status line says
    std::string line;     // the start of the line printed, or "" for none
};

// A disk running down at a steady rate, then freed: a warning at each
// crossing into "low", a reminder once a day, a line when it is over.
TEST(DiskForecast, WarnsAtEachCrossingAndOnceADay) {
    const std::vector<Step> steps = {
        {0, 61 * GB, 0, "disk 61 % free", ""},  // nothing written yet: no estimate
        {1, 61 * GB, PerDay / 24, "disk 61 % free, 25 days at this rate", ""},
        {2, 9 * GB, 2 * PerDay / 24, "disk 9 % free, 3.7 days at this rate", "Disk space low: disk 9 % free, 3.7 days"},
        {3, 9 * GB, 3 * PerDay / 24, "disk 9 % free, 3.7 days at this rate", ""},
        {4, 7 * GB, 4 * PerDay / 24, "disk 7 % free, 2.9 days at this rate", "Disk space low: disk 7 % free, 2.9 days"},
        {20, 6 * GB, 20 * PerDay / 24, "disk 6 % free, 2.5 days at this rate", ""},
        {27, 5 * GB, 27 * PerDay / 24, "disk 5 % free, 2.1 days at this rate", ""},
        {28.5, 5 * GB, 57 * PerDay / 48, "disk 5 % free, 2.1 days at this rate", "Disk space low: disk 5 % free"},
        {29, 50 * GB, 29 * PerDay / 24, "disk 50 % free, 21 days at this rate", "Disk space no longer low: disk 50 % free"},
        {30, 50 * GB, 29 * PerDay / 24, "disk 50 % free", ""},  // paused: no estimate, nothing to say
    };
    DiskForecast forecast("/var/lib/velmora-logger");
    const Clock::time_point start = Clock::now();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.hours);
        const auto at = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step.hours * 3600));
        const auto [text, line] = forecast.Judge({step.freeBytes, Disk}, step.written, at);
        EXPECT_EQ(text, step.text);
        if (step.line.empty())
            EXPECT_EQ(line, "");
        else
            EXPECT_EQ(line.substr(0, step.line.size()), step.line) << line;
    }
}

TEST(DiskForecast, TheWarningNamesTheDirectoryAndTheSpaceLeft) {
    DiskForecast forecast("/data");
    const auto [text, line] = forecast.Judge({uint64_t{3} * 1048576, uint64_t{100} * 1048576}, 0, Clock::now());
    EXPECT_EQ(line, "Disk space low: disk 3 % free (3.0 MiB left on the disk of '/data'; warned below 10 % or 3 days)");
}

TEST(DiskForecast, ARoomNoteOnlyWhenTheNextFileDoesNotFit) {
    TempDir dir;
    EXPECT_EQ(DiskForecast::RoomNote(dir.Path(), 280), "");
    const std::string note = DiskForecast::RoomNote(dir.Path(), UINT64_MAX / 2);
    EXPECT_EQ(note.rfind("The next data file needs up to 9223372036854775807 bytes (", 0), 0u) << note;
    EXPECT_NE(note.find("); the disk of '" + dir.Path() + "' has "), std::string::npos) << note;
    EXPECT_EQ(DiskForecast::RoomNote(dir / "missing", UINT64_MAX / 2), "");
}

}  // namespace
