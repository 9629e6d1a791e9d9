/*
 * Tests BigEndian's stored byte order and its round trips for integers, doubles, Real, TimeStamp
 * and pointers, as well as host byte-order detection and Real arithmetic. Two helpers expose or
 * inject a field's raw bytes, so each test can see the stored form directly, apart from any
 * conversion.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Endian.h"
#include "Fixed.h"
#include "TimeStamp.h"

namespace {

// The field's raw bytes, exactly as they sit in memory.
template <typename T>
std::vector<uint8_t> storedBytes(const BigEndian<T>& field) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&field);
    return std::vector<uint8_t>(p, p + sizeof field);
}

// Builds a field straight from stored bytes, bypassing the converting constructor, so reading it
// back tests decoding alone.
template <typename T>
BigEndian<T> fromBytes(const std::vector<uint8_t>& bytes) {
    BigEndian<T> field;
    std::memcpy(&field, bytes.data(), sizeof field);
    return field;
}

using Bytes = std::vector<uint8_t>;

TEST(BigEndian, StoresMostSignificantByteFirst) {
    EXPECT_EQ(storedBytes(BigEndian<unsigned short>(0x4E31)), (Bytes{0x4E, 0x31}));
    // -275 in 16-bit two's complement is 65536-275 = 65261, that is 0xFEED.
    EXPECT_EQ(storedBytes(BigEndian<short>(-275)), (Bytes{0xFE, 0xED}));
    EXPECT_EQ(storedBytes(BigEndian<unsigned int>(0xDEADBEEF)), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(storedBytes(BigEndian<int>(-2)), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(storedBytes(BigEndian<unsigned long long>(1)), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
    // 1.0 has the biased exponent 1023 = 0x3FF and a zero fraction.
    EXPECT_EQ(storedBytes(BigEndian<double>(1.0)), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    // Real keeps 10 fraction bits: 8*1024 = 8192 = 0x2000.
    EXPECT_EQ(storedBytes(BigEndian<Real>(Real(8))), (Bytes{0x00, 0x00, 0x20, 0x00}));
}

TEST(BigEndian, TimeStampIsReversedAsOneBlock) {
    // The whole 8-byte block is reversed and not each word alone, so on a little-endian host the
    // microseconds (20 = 0x14) come first and the seconds (10 = 0x0A) last.
    EXPECT_EQ(storedBytes(BigEndian<TimeStamp>(TimeStamp(10, 20))), (Bytes{0, 0, 0, 0x14, 0, 0, 0, 0x0A}));
    const TimeStamp back = fromBytes<TimeStamp>(Bytes{0, 0, 0, 0x14, 0, 0, 0, 0x0A});
    EXPECT_EQ(back, TimeStamp(10, 20));
}

TEST(BigEndian, ConvertsBackToTheHostValue) {
    EXPECT_EQ(static_cast<unsigned short>(BigEndian<unsigned short>(0x4E31)), 0x4E31);
    EXPECT_EQ(static_cast<short>(fromBytes<short>(Bytes{0xFE, 0xED})), -275);
    EXPECT_EQ(static_cast<int>(BigEndian<int>(-123456789)), -123456789);
    EXPECT_EQ(static_cast<unsigned long long>(BigEndian<unsigned long long>(0x0102030405060708ULL)),
              0x0102030405060708ULL);
    EXPECT_EQ(static_cast<double>(BigEndian<double>(-2.75)), -2.75);
    // 0x0600 = 1536, and 1536/1024 = 1.5.
    EXPECT_EQ(static_cast<double>(static_cast<Real>(fromBytes<Real>(Bytes{0, 0, 0x06, 0}))), 1.5);
}

TEST(BigEndian, DefaultFieldsAreZeroBytes) {
    EXPECT_EQ(storedBytes(BigEndian<TimeStamp>()), Bytes(8, 0));
    EXPECT_EQ(storedBytes(BigEndian<Real>()), Bytes(4, 0));
}

TEST(BigEndian, AssignmentCopiesStoredBytesUnchanged) {
    BigEndian<double> a(3.5), b;
    b = a;
    EXPECT_EQ(storedBytes(a), storedBytes(b));
}

// Stored forms that read as NaN patterns (signalling ones included) must come
// back bit for bit, also through copies.
TEST(BigEndian, EveryDoublePatternSurvivesTheRoundTrip) {
    // These patterns include a signalling NaN (7FF0...01), a quiet NaN (7FF8...), all ones and the
    // smallest subnormal. Bits are compared rather than values because a NaN never equals itself.
    const uint64_t patterns[] = {0x3FF000000000F1FFULL, 0x000000000000F1FFULL, 0x7FF0000000000001ULL,
                                 0xFFF4000000000000ULL, 0x7FF8000000000000ULL, 0x0000000000000001ULL,
                                 0x800000000000F7FFULL, 0xFFFFFFFFFFFFFFFFULL};
    for (uint64_t bits : patterns) {
        double value;
        std::memcpy(&value, &bits, 8);
        BigEndian<double> stored(value);
        BigEndian<double> copy;
        copy = stored;
        // The value passes through copy assignment, copy construction and conversion in turn.
        BigEndian<double> constructed(copy);
        const double back = constructed;
        uint64_t backBits;
        std::memcpy(&backBits, &back, 8);
        EXPECT_EQ(backBits, bits) << std::hex << bits;
        uint8_t expected[8];
        // Expected stored form, most significant byte first: byte k holds bits 56-8k and up.
        for (int k = 0; k < 8; ++k) expected[k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
        EXPECT_EQ(std::memcmp(&constructed, expected, 8), 0) << std::hex << bits;
    }
}

TEST(BigEndian, PointerComesBackUnchanged) {
    uint16_t target = 7;
    BigEndian<uint16_t*> field(&target);
    EXPECT_EQ(static_cast<uint16_t*>(field), &target);
}

TEST(HostEndianness, MatchesTheCompilerByteOrder) {
    HostEndianness host;
    // The compiler's predefined byte-order macro is the reference.
    EXPECT_EQ(host.isLittle(), __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    EXPECT_NE(host.isBig(), host.isLittle());
}

TEST(Fixed, ConvertsIntegersExactly) {
    EXPECT_EQ(double(Real(-1)), -1.0);
    EXPECT_EQ(double(Real(8)), 8.0);
    // Ten fraction bits in 32 leave 22 integer bits with sign, so the range runs from -2^21 =
    // -2097152 to 2^21-1 = 2097151.
    EXPECT_EQ(double(Real(2097151)), 2097151.0);
    EXPECT_EQ(double(Real(-2097152)), -2097152.0);
    // A stored 1 is one 1024th.
    EXPECT_EQ(double(static_cast<Real>(fromBytes<Real>(Bytes{0, 0, 0, 1}))), 0.0009765625);
}

TEST(Fixed, Arithmetic) {
    const Real a(1.5), b(-0.25);
    EXPECT_EQ(double(a + b), 1.25);
    EXPECT_EQ(double(a - b), 1.75);
    EXPECT_EQ(double(a * b), -0.375);
    EXPECT_EQ(double(a / b), -6.0);
    EXPECT_EQ(double(-a), -1.5);
    EXPECT_EQ(double(+a), 1.5);
    EXPECT_EQ(double(a * 2), 3.0);
    EXPECT_EQ(double(a + 0.5), 2.0);
    // Operands of int, double, float and long types: 3+1 = 4, 4-0.5 = 3.5, 3.5*2 = 7, 7/7 = 1.
    Real c(3);
    c += 1;
    c -= 0.5;
    c *= 2.0f;
    c /= 7L;
    EXPECT_EQ(double(c), 1.0);
    // Conversion to an integer truncates toward zero, so -2.75 becomes -2.
    EXPECT_EQ(int(Real(-2.75)), -2);
    EXPECT_EQ(long(Real(2.75)), 2L);
    EXPECT_EQ(float(Real(0.5)), 0.5f);
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(b < 0.0);
    EXPECT_TRUE(a == 1.5f);
    EXPECT_TRUE(Real(2) >= Real(2));
    EXPECT_TRUE(Real(2) != Real(3));
}

}  // namespace
