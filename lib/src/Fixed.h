/*
 * Fixed keeps only the scaled 32-bit count g. Every constructor and assignment scales its argument
 * through fromInteger or fromFloating, and every arithmetic result is worked out in 64 bits and
 * cut back by wrap, so overflow drops the high bits and is never undefined. Mixed operations first
 * convert the plain number with the matching constructor, and comparisons with floating values go
 * through the double conversion.
 */
#ifndef LOGGER_FIXED_H
#define LOGGER_FIXED_H

#include <cmath>
#include <cstdint>

enum FixedRaw { RAW = 0 };

// Signed fixed-point number with F fractional bits, held as the value times
// 2^F in a 32-bit integer. The PTO controller box reports its measurements
// in this form. Arithmetic wraps like the underlying 32-bit integer.
template <int F>
class Fixed {
public:
    Fixed() : g(0) {}
    Fixed(int n) : g(fromInteger(n)) {}
    Fixed(long n) : g(fromInteger(n)) {}
    Fixed(float v) : g(fromFloating(v)) {}
    Fixed(double v) : g(fromFloating(v)) {}
    Fixed(const Fixed& other) = default;

    Fixed& operator=(const Fixed& other) = default;
    Fixed& operator=(int n) {
        g = fromInteger(n);
        return *this;
    }
    Fixed& operator=(long n) {
        g = fromInteger(n);
        return *this;
    }
    Fixed& operator=(float v) {
        g = fromFloating(v);
        return *this;
    }
    Fixed& operator=(double v) {
        g = fromFloating(v);
        return *this;
    }

    // Exact, since g times a power of two fits a double: Real with g = 1536 gives 1536 / 1024 =
    // 1.5.
    operator double() const { return g * STEP(); }
    explicit operator float() const { return static_cast<float>(g * STEP()); }
    // Whole part, truncated toward zero.
    explicit operator int() const { return static_cast<int>(g / ONE); }
    explicit operator long() const { return static_cast<long>(g / ONE); }

    Fixed operator+() const { return *this; }
    Fixed operator-() const { return Fixed(RAW, wrap(-static_cast<int64_t>(g))); }

    Fixed operator+(const Fixed& o) const { return Fixed(RAW, wrap(int64_t(g) + o.g)); }
    Fixed operator-(const Fixed& o) const { return Fixed(RAW, wrap(int64_t(g) - o.g)); }
    // The product of two counts carries the scale twice, so it is divided by ONE once and
    // truncated toward zero: for Real, 1.5 * 2.0 is 1536 * 2048 / 1024 = 3072, that is 3.0.
    Fixed operator*(const Fixed& o) const { return Fixed(RAW, wrap((int64_t(g) * o.g) / ONE)); }
    // The numerator is scaled up first so the quotient stays scaled: 3.0 / 2.0 is 3072 * 1024 /
    // 2048 = 1536, that is 1.5.
    Fixed operator/(const Fixed& o) const { return Fixed(RAW, wrap((int64_t(g) * ONE) / o.g)); }

    // A plain operand is rounded to the step before the arithmetic: Real(1) + 0.0004 stays 1,
    // since 0.0004 * 1024 rounds to 0.
    template <typename N>
    Fixed operator+(N n) const { return *this + Fixed(n); }
    template <typename N>
    Fixed operator-(N n) const { return *this - Fixed(n); }
    template <typename N>
    Fixed operator*(N n) const { return *this * Fixed(n); }
    template <typename N>
    Fixed operator/(N n) const { return *this / Fixed(n); }

    template <typename N>
    Fixed& operator+=(N n) { return *this = *this + Fixed(n); }
    template <typename N>
    Fixed& operator-=(N n) { return *this = *this - Fixed(n); }
    template <typename N>
    Fixed& operator*=(N n) { return *this = *this * Fixed(n); }
    template <typename N>
    Fixed& operator/=(N n) { return *this = *this / Fixed(n); }

    bool operator==(const Fixed& o) const { return g == o.g; }
    bool operator!=(const Fixed& o) const { return g != o.g; }
    bool operator<(const Fixed& o) const { return g < o.g; }
    bool operator<=(const Fixed& o) const { return g <= o.g; }
    bool operator>(const Fixed& o) const { return g > o.g; }
    bool operator>=(const Fixed& o) const { return g >= o.g; }

    bool operator==(double v) const { return double(*this) == v; }
    bool operator!=(double v) const { return double(*this) != v; }
    bool operator<(double v) const { return double(*this) < v; }
    bool operator<=(double v) const { return double(*this) <= v; }
    bool operator>(double v) const { return double(*this) > v; }
    bool operator>=(double v) const { return double(*this) >= v; }
    bool operator==(float v) const { return *this == double(v); }
    bool operator!=(float v) const { return *this != double(v); }
    bool operator<(float v) const { return *this < double(v); }
    bool operator<=(float v) const { return *this <= double(v); }
    bool operator>(float v) const { return *this > double(v); }
    bool operator>=(float v) const { return *this >= double(v); }

private:
    static constexpr int64_t ONE = int64_t(1) << F;

    Fixed(FixedRaw, int raw) : g(raw) {}

    static double STEP() { return 1.0 / double(ONE); }
    // Keeps the low 32 bits through the unsigned cast, so 2^31 becomes -2^31.
    static int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
    // Shifted as unsigned so a negative n is well defined: for Real, -1 becomes -1024, and 2097152
    // (2^21) wraps to the lowest count.
    static int32_t fromInteger(long n) { return wrap(static_cast<int64_t>(static_cast<uint64_t>(n) << F)); }
    // llround rounds to nearest, halves away from zero: 0.1 in Real becomes 102, read back as
    // 0.099609375.
    static int32_t fromFloating(double v) { return wrap(std::llround(v * double(ONE))); }

    int32_t g;
};

typedef Fixed<10> Real;

static_assert(sizeof(Real) == 4, "Fixed<10> is one 32-bit word");

#endif
