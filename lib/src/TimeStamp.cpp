/*
 * Implements TimeStamp's conversion from a double, its copy to and from timeval, its
 * carry-and-borrow arithmetic and its strftime-style formatting. The arithmetic keeps microseconds
 * in range only as far as in-range operands need.
 */
#include "TimeStamp.h"

#include <ctime>
#include <iterator>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace {
const int32_t MicrosPerSecond = 1000000;
}

TimeStamp::TimeStamp(const double& d) {
    _sec = static_cast<int32_t>(d);
    // The tiny addend lifts a product that falls a hair below a whole microsecond up to it before
    // the cast truncates.
    _usec = static_cast<int32_t>((d - _sec) * 1000000.0 + 0.0000005);
    // A product that rounds up to a full million carries its whole seconds over, leaving the rest
    // in _usec.
    if (_usec > 999999) {
        _sec += _usec / MicrosPerSecond;
        _usec %= MicrosPerSecond;
    }
}

void TimeStamp::Now() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    CopyIn(tv);
}

size_t TimeStamp::CopyIn(const timeval& tv) {
    _sec = static_cast<int32_t>(tv.tv_sec);
    _usec = static_cast<int32_t>(tv.tv_usec);
    // The 8 counts the bytes of the two 32-bit words taken in.
    return 8;
}

size_t TimeStamp::CopyOut(timeval& tv) const {
    tv.tv_sec = _sec;
    tv.tv_usec = _usec;
    return 8;
}

const TimeStamp& TimeStamp::operator+=(const TimeStamp& delta) {
    _sec += delta._sec;
    _usec += delta._usec;
    // With both operands' microseconds in 0..999999 the sum is at most 1999998, so one carry is
    // enough.
    if (_usec > 999999) {
        _sec += 1;
        _usec -= MicrosPerSecond;
    }
    return *this;
}

const TimeStamp& TimeStamp::operator-=(const TimeStamp& delta) {
    _sec -= delta._sec;
    // Borrow first: 5.100000 - 2.300000 gives 5-2-1 = 2 seconds and 1100000-300000 = 800000, that
    // is 2.8.
    if (_usec < delta._usec) {
        _sec -= 1;
        _usec += MicrosPerSecond;
    }
    _usec -= delta._usec;
    return *this;
}

TimeStamp TimeStamp::operator*(int n) const {
    // Microseconds are scaled apart and their whole seconds carried: (2, 600000)*3 gives u =
    // 1800000, so 6+1 = 7 seconds and 800000 microseconds.
    const uint32_t u = static_cast<uint32_t>(_usec) * static_cast<uint32_t>(n);
    const int64_t sec = int64_t(_sec) * n + u / 1000000u;
    return TimeStamp(static_cast<int32_t>(sec), static_cast<int32_t>(u % 1000000u));
}

TimeStamp TimeStamp::operator/(int n) const {
    // The seconds that n does not divide are carried into the microseconds: (7, 500000)/2 gives
    // 7%2 = 1, then 1500000/2 = 750000, with 7/2 = 3 seconds.
    const int64_t usec = ((int64_t(_sec) % n) * MicrosPerSecond + _usec) / n;
    return TimeStamp(_sec / n, static_cast<int32_t>(usec));
}

std::string TimeStamp::TimeToString(const char* format, bool gmt) const {
    const time_t seconds = _sec;
    std::tm fields{};
    if (gmt)
        gmtime_r(&seconds, &fields);
    else
        localtime_r(&seconds, &fields);

    std::ostringstream text;
    const std::string pattern(format);
    // The stream's locale supplies the time_put facet. Its failed() reports an output error.
    const auto& facet = std::use_facet<std::time_put<char>>(text.getloc());
    const auto end = facet.put(std::ostreambuf_iterator<char>(text), text, ' ', &fields,
                               pattern.data(), pattern.data() + pattern.size());
    if (end.failed()) throw std::runtime_error("formatting date time failed!");
    return text.str();
}
