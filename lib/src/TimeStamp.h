#ifndef LOGGER_TIMESTAMP_H
#define LOGGER_TIMESTAMP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/time.h>

// Wall-clock instant or duration in whole seconds and microseconds since the
// Unix epoch. Values are not forced into normal form; arithmetic normalises
// only as far as two normalised operands need.
class TimeStamp {
public:
    TimeStamp() : _sec(0), _usec(0) {}
    TimeStamp(int32_t sec, int32_t usec) : _sec(sec), _usec(usec) {}
    TimeStamp(const double& d);

    void Now();
    size_t CopyIn(const timeval& tv);
    size_t CopyOut(timeval& tv) const;

    static TimeStamp Zero() { return TimeStamp(0, 0); }
    static TimeStamp Maximum() { return TimeStamp(2147483647, 999999); }
    static TimeStamp Minimum() { return TimeStamp(-2147483647 - 1, -999999); }

    int32_t Seconds() const { return _sec; }
    int32_t MicroSeconds() const { return _usec; }
    int32_t MilliSeconds() const { return _usec / 1000; }
    double GetDouble() const { return _sec + _usec * 0.000001; }

    // Formats the seconds with strftime conversions, in UTC or local time.
    std::string TimeToString(const char* format, bool gmt) const;

    bool operator==(const TimeStamp& o) const { return _sec == o._sec && _usec == o._usec; }
    bool operator<(const TimeStamp& o) const { return _sec != o._sec ? _sec < o._sec : _usec < o._usec; }

    const TimeStamp& operator+=(const TimeStamp& delta);
    const TimeStamp& operator-=(const TimeStamp& delta);
    TimeStamp operator+(const TimeStamp& o) const { return TimeStamp(*this) += o; }
    TimeStamp operator-(const TimeStamp& o) const { return TimeStamp(*this) -= o; }
    TimeStamp operator*(int n) const;
    TimeStamp operator*(const double& d) const { return TimeStamp(GetDouble() * d); }
    TimeStamp operator/(int n) const;
    TimeStamp operator/(const double& d) const { return TimeStamp(GetDouble() / d); }

private:
    int32_t _sec;
    int32_t _usec;
};

inline TimeStamp operator-(const TimeStamp& t) { return TimeStamp(-t.Seconds(), -t.MicroSeconds()); }
inline TimeStamp operator*(int n, const TimeStamp& t) { return t * n; }
inline TimeStamp operator*(const double& d, const TimeStamp& t) { return t * d; }

static_assert(sizeof(TimeStamp) == 8, "a time stamp is two 32-bit words");

#endif
