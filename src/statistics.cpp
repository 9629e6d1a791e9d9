/*
 * Welford update: each Push folds one value into the running mean and the running sum of squared
 * deviations.
 */
#include "statistics.h"

#include <cmath>

void Statistics::Push(double x) {
    ++_n;
    if (_n == 1) {
        _newM = x;
        _oldM = x;
        _oldS = 0.0;
        return;
    }
    _newM = _oldM + (x - _oldM) / _n;
    // Uses the mean from before and after this value; for 2 then 4, the mean is 3 and the sum is
    // (4-2)*(4-3)=2, so the variance is 2.
    _newS = _oldS + (x - _oldM) * (x - _newM);
    _oldM = _newM;
    _oldS = _newS;
}

double Statistics::Variance() const { return _n > 1 ? _newS / (_n - 1) : 0.0; }

double Statistics::StandardDeviation() const { return std::sqrt(Variance()); }
