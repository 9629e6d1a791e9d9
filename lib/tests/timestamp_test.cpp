/*
 * Tests TimeStamp, a seconds-and-microseconds value: its constants, its construction from a
 * double, its arithmetic and ordering, its millisecond and double accessors, its round trip
 * through a timeval, Now against the system clock, and strftime-style formatting in UTC and in
 * local time.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

#include <stdexcept>
#include <string>

#include "TimeStamp.h"

namespace {

void expectStamp(const TimeStamp& t, int32_t sec, int32_t usec) {
    EXPECT_EQ(t.Seconds(), sec);
    EXPECT_EQ(t.MicroSeconds(), usec);
}

TEST(TimeStamp, Constants) {
    expectStamp(TimeStamp(), 0, 0);
    expectStamp(TimeStamp::Zero(), 0, 0);
    expectStamp(TimeStamp::Maximum(), 2147483647, 999999);
    expectStamp(TimeStamp::Minimum(), -2147483647 - 1, -999999);
    EXPECT_TRUE(TimeStamp::Minimum() < TimeStamp::Zero());
    EXPECT_TRUE(TimeStamp::Zero() < TimeStamp::Maximum());
    // The constructor keeps 1234567 microseconds as given and does not carry a second.
    expectStamp(TimeStamp(7, 1234567), 7, 1234567);  // stored unnormalised
}

TEST(TimeStamp, FromDouble) {
    const struct {
        double value;
        int32_t sec, usec;
    } cases[] = {{2.5, 2, 500000}, {1.000001, 1, 1}, {-1.25, -1, -249999}, {0.0, 0, 0}, {3.9999999, 3, 999999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        expectStamp(TimeStamp(c.value), c.sec, c.usec);
    }
}

TEST(TimeStamp, Arithmetic) {
    expectStamp(TimeStamp(1, 999999) + TimeStamp(0, 1), 2, 0);
    expectStamp(TimeStamp(0, 999999) + TimeStamp(0, 999999), 1, 999998);
    expectStamp(TimeStamp(2, 0) - TimeStamp(0, 1), 1, 999999);
    expectStamp(TimeStamp(0, 0) - TimeStamp(1, 0), -1, 0);
    // Subtraction borrows a second, so the microseconds stay in 0 to 999999: 0 minus 1 µs is -1 s
    // plus 999999 µs.
    expectStamp(TimeStamp(0, 0) - TimeStamp(0, 1), -1, 999999);
    expectStamp(TimeStamp(1, 500000) * 3, 4, 500000);
    expectStamp(3 * TimeStamp(1, 500000), 4, 500000);
    // The product, 4,293,995,706 µs, lies past the int32 range, and the test expects it split into
    // 4293 s and 995706 µs.
    expectStamp(TimeStamp(0, 999999) * 4294, 4293, 995706);
    expectStamp(TimeStamp(3, 0) / 2, 1, 500000);
    expectStamp(TimeStamp(1, 0) / 3, 0, 333333);
    expectStamp(TimeStamp(1, 500000) * 2.0, 3, 0);
    expectStamp(0.5 * TimeStamp(3, 0), 1, 500000);
    expectStamp(TimeStamp(3, 0) / 2.0, 1, 500000);
    // Negation flips both fields and does not borrow a second.
    expectStamp(-TimeStamp(1, 500000), -1, -500000);

    TimeStamp t(5, 0);
    const TimeStamp& same = (t += TimeStamp(0, 250000));
    EXPECT_EQ(&same, &t);
    t -= TimeStamp(1, 500000);
    // 5 s plus 0.25 s, minus 1.5 s, leaves 3.75 s.
    expectStamp(t, 3, 750000);
}

TEST(TimeStamp, Ordering) {
    EXPECT_TRUE(TimeStamp(1, 999999) < TimeStamp(2, 0));
    EXPECT_TRUE(TimeStamp(2, 0) < TimeStamp(2, 1));
    EXPECT_TRUE(TimeStamp(-1, 0) < TimeStamp(0, 0));
    EXPECT_TRUE(TimeStamp(4, 4) == TimeStamp(4, 4));
    EXPECT_FALSE(TimeStamp(4, 4) < TimeStamp(4, 4));
    EXPECT_FALSE(TimeStamp(4, 5) == TimeStamp(4, 4));
}

TEST(TimeStamp, Accessors) {
    EXPECT_EQ(TimeStamp(5, 123456).MilliSeconds(), 123);
    // Milliseconds are truncated: 999 µs gives 0.
    EXPECT_EQ(TimeStamp(5, 999).MilliSeconds(), 0);
    EXPECT_DOUBLE_EQ(TimeStamp(1, 500000).GetDouble(), 1.5);
}

TEST(TimeStamp, TimevalRoundTrip) {
    const TimeStamp original(1765000000, 654321);
    timeval tv{};
    // CopyOut and CopyIn are both expected to report 8.
    EXPECT_EQ(original.CopyOut(tv), 8u);
    EXPECT_EQ(tv.tv_sec, 1765000000);
    EXPECT_EQ(tv.tv_usec, 654321);
    TimeStamp back;
    EXPECT_EQ(back.CopyIn(tv), 8u);
    EXPECT_EQ(back, original);
}

TEST(TimeStamp, NowFollowsTheClock) {
    timeval before{}, after{};
    gettimeofday(&before, nullptr);
    TimeStamp now;
    now.Now();
    gettimeofday(&after, nullptr);
    // Now must fall between two gettimeofday readings taken just before and just after it.
    EXPECT_GE(now.Seconds(), before.tv_sec);
    EXPECT_LE(now.Seconds(), after.tv_sec);
    EXPECT_GE(now.MicroSeconds(), 0);
    EXPECT_LE(now.MicroSeconds(), 999999);
}

TEST(TimeStamp, Formatting) {
    EXPECT_EQ(TimeStamp(0, 0).TimeToString("%y%m%d_%H%M%S", true), "700101_000000");
    // A true second argument formats in UTC, so this result does not depend on the time zone.
    EXPECT_EQ(TimeStamp(1764935448, 0).TimeToString("%y%m%d_%H%M%S", true), "251205_115048");
    EXPECT_EQ(TimeStamp(1764935448, 0).TimeToString("%x %X:", true), "12/05/25 11:50:48:");

    // Local time follows the process's time zone.
    const char* saved = getenv("TZ");
    // The old value is copied, because setenv may invalidate the pointer that getenv returned.
    const std::string savedZone = saved ? saved : "";
    setenv("TZ", "EST5", 1);
    // tzset makes the C library reread TZ; without it, the new zone might not be used.
    tzset();
    // EST5 is five hours behind UTC, so the epoch shows as 19:00 on the day before.
    EXPECT_EQ(TimeStamp(0, 0).TimeToString("%y%m%d_%H%M%S", false), "691231_190000");
    if (saved)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    // Restores the zone the process had, so later tests see the same local time.
    tzset();
}

}  // namespace
