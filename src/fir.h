#ifndef LOGGER_FIR_H
#define LOGGER_FIR_H

#include <cstdint>

// Finite-impulse-response filter over the last N samples: Result() is
// sum of h[k] * x[n - k], x[n] being the newest sample; the delay line
// starts as zeros.
template <typename T, uint32_t N>
class FIR {
public:
    explicit FIR(const T* coefficients) : _accum(T(0)), _state(0) {
        for (uint32_t i = 0; i < N; ++i) {
            _h[i] = coefficients[i];
            _z[i] = T(0);
        }
    }

    void Push(T sample) {
        _z[_state] = sample;
        _state = next(_state);
        // _state now indexes the oldest sample, which takes the last tap;
        // after N steps it is back where it started.
        _accum = T(0);
        for (uint32_t k = N; k-- > 0;) {
            _accum += _h[k] * _z[_state];
            _state = next(_state);
        }
    }

    T Result() const { return _accum; }

private:
    static uint32_t next(uint32_t slot) { return slot + 1 == N ? 0 : slot + 1; }

    T _z[N];
    T _h[N];
    T _accum;
    uint32_t _state;
};

#endif
