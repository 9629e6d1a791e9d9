/*
 * Look reads the data disk's space with statvfs and passes it to Judge, which estimates the write
 * rate from a trail of (time, bytes written) samples, builds the status text and decides on a
 * warning; Look prints that warning through Warn. The flags and the time of the last warning
 * persist between calls. RoomNote stands apart as a one-off check.
 */
#include "DiskForecast.h"

#include <sys/statvfs.h>

#include <cstdio>
#include <iostream>

namespace {

std::string oneDecimal(double value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string whole(double value) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string mebibytes(uint64_t bytes) { return oneDecimal(static_cast<double>(bytes) / (1024.0 * 1024.0)) + " MiB"; }

bool readSpace(const std::string& directory, DiskForecast::Space& space) {
    struct statvfs fs {};
    // A file system that reports zero blocks counts as unreadable, so the percentage in Judge
    // never divides by zero when reached through Look.
    if (statvfs(directory.c_str(), &fs) != 0 || fs.f_blocks == 0) return false;
    space.freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    space.totalBytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
    return true;
}

}  // namespace

DiskForecast::DiskForecast(std::string directory) : _directory(std::move(directory)) {}

void DiskForecast::Warn(const std::string& line) { std::cerr << line << std::endl; }

std::string DiskForecast::Look(uint64_t bytesWritten, Clock::time_point now) {
    Space space;
    if (!readSpace(_directory, space)) return "disk space unknown";
    const std::pair<std::string, std::string> result = Judge(space, bytesWritten, now);
    if (!result.second.empty()) Warn(result.second);
    return result.first;
}

std::pair<std::string, std::string> DiskForecast::Judge(Space space, uint64_t bytesWritten, Clock::time_point now) {
    _written.emplace_back(now, bytesWritten);
    while (_written.size() > 2 && now - _written[1].first >= RateWindow) _written.pop_front();
    const double seconds = std::chrono::duration<double>(now - _written.front().first).count();
    // On the first call the front is the sample just added, so seconds is 0, the rate is 0, and
    // the days are left out.
    const double rate = seconds > 0 ? static_cast<double>(bytesWritten - _written.front().second) / seconds : 0.0;

    const double percent = 100.0 * static_cast<double>(space.freeBytes) / static_cast<double>(space.totalBytes);
    const bool estimated = rate > 0;
    // For example, 50e9 bytes free at 2e5 bytes/s gives 250000 s, or about 2.9 days, which is
    // under FewDays.
    const double days = estimated ? static_cast<double>(space.freeBytes) / rate / 86400.0 : 0.0;
    std::string text = "disk " + whole(percent) + " % free";
    if (estimated) text += ", " + (days < 10 ? oneDecimal(days) : whole(days)) + " days at this rate";

    const bool lowSpace = percent < LowPercent;
    const bool fewDays = estimated && days < FewDays;
    const bool low = lowSpace || fewDays;
    // Crossing the second bound while already under the first also counts as a crossing and warns
    // at once.
    const bool crossedDown = (lowSpace && !_lowSpace) || (fewDays && !_fewDays);
    const bool wasLow = _lowSpace || _fewDays;
    std::string line;
    if (crossedDown || (low && now - _lastWarning >= RepeatAfter)) {
        line = "Disk space low: " + text + " (" + mebibytes(space.freeBytes) + " left on the disk of '" + _directory +
               "'; warned below " + whole(LowPercent) + " % or " + whole(FewDays) + " days)";
        _lastWarning = now;
    } else if (wasLow && !low) {
        line = "Disk space no longer low: " + text;
    }
    _lowSpace = lowSpace;
    _fewDays = fewDays;
    return {text, line};
}

std::string DiskForecast::RoomNote(const std::string& directory, uint64_t fileSize) {
    Space space;
    if (!readSpace(directory, space) || space.freeBytes >= fileSize) return "";
    return "The next data file needs up to " + std::to_string(fileSize) + " bytes (" + mebibytes(fileSize) +
           "); the disk of '" + directory + "' has " + std::to_string(space.freeBytes) + " bytes free";
}
