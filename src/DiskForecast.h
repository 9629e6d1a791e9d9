#ifndef LOGGER_DISKFORECAST_H
#define LOGGER_DISKFORECAST_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

// Free space of the data directory's disk and the days it lasts at the
// current write rate, for the status line, with a warning on standard error
// when it runs low: below LowPercent free or FewDays left, at each crossing
// of either bound (also back above it) and once a day while low.
class DiskForecast {
public:
    typedef std::chrono::steady_clock Clock;
    static constexpr double LowPercent = 10.0;
    static constexpr double FewDays = 3.0;
    static constexpr std::chrono::hours RepeatAfter{24};
    // The write rate is taken over this much of the recent past.
    static constexpr std::chrono::minutes RateWindow{10};

    struct Space {
        uint64_t freeBytes = 0, totalBytes = 0;
    };

    explicit DiskForecast(std::string directory);

    // The status text for bytesWritten so far ("disk 61 % free, 38 days at
    // this rate"; without days while nothing is written), printing a
    // warning when one is due. Reads the file system's free space.
    std::string Look(uint64_t bytesWritten, Clock::time_point now);

    // The same from a given reading; returns the text and the line to print
    // on standard error (empty when none is due).
    std::pair<std::string, std::string> Judge(Space space, uint64_t bytesWritten, Clock::time_point now);

    // When a data file cannot be made, how much the next one needs against
    // what the disk has; empty when the disk has room for it or cannot be read.
    static std::string RoomNote(const std::string& directory, uint64_t fileSize);

    // Every line of the forecast goes out here, as a warning of the logger.
    static void Warn(const std::string& line);

private:
    const std::string _directory;
    std::deque<std::pair<Clock::time_point, uint64_t>> _written;
    bool _lowSpace = false, _fewDays = false;
    Clock::time_point _lastWarning;
};

#endif
