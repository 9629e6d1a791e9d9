#ifndef LOGGER_STATISTICS_H
#define LOGGER_STATISTICS_H

#include <cstdint>

// Running mean and variance of a series (Welford's method), stable over
// the tens of thousands of values of one gain-scheduling interval. Not
// shared between threads by itself.
class Statistics {
public:
    void Clear() { _n = 0; }
    void Push(double x);
    // 0.0 until two values have been pushed.
    double Variance() const;
    double StandardDeviation() const;

private:
    uint32_t _n = 0;
    double _oldM = 0.0;
    double _newM = 0.0;
    double _oldS = 0.0;
    double _newS = 0.0;
};

#endif
