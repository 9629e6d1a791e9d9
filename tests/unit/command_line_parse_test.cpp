/*
 * Checks two things. First, that from_string refuses text whose number does not fit the target
 * unsigned type. Second, that ParseCommandLine turns ten positional arguments, after the program
 * name, into CommandLineSettings, or else into a message naming the first bad argument by its
 * position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

// One case: the text given to from_string, whether it must be accepted, and the value it must then
// store.
struct Number {
    const char* text;
    bool fits;
    unsigned value;
};

// A stream alone would wrap a negative number round for an unsigned type.
TEST(FromString, ANumberThatDoesNotFitFails) {
    // Leading space, a plus sign and trailing letters are allowed, so " +80x" gives 80, and "-0"
    // is accepted as 0. Any other minus is refused, and so is 65536, one past the largest unsigned
    // short.
    const Number shorts[] = {{"65535", true, 65535}, {" +80x", true, 80}, {"-0", true, 0},  {"-1", false, 0},
                             {"-5535", false, 0},    {"65536", false, 0}, {"x80", false, 0}, {"", false, 0}};
    for (const Number& n : shorts) {
        unsigned short value = 7;
        EXPECT_EQ(from_string<unsigned short>(value, n.text, std::dec), n.fits) << n.text;
        if (n.fits) {
            EXPECT_EQ(value, n.value) << n.text;
        }
    }
    // The same limit for unsigned int: 4294967295 is accepted, and one more is refused.
    const Number ints[] = {{"4294967295", true, 4294967295u}, {"-1", false, 0}, {"4294967296", false, 0}};
    for (const Number& n : ints) {
        unsigned int value = 7;
        EXPECT_EQ(from_string<unsigned int>(value, n.text, std::dec), n.fits) << n.text;
        if (n.fits) {
            EXPECT_EQ(value, n.value) << n.text;
        }
    }
}

// Puts "logger" in front as the program name, so the test's first argument is argument 1, as the
// messages below number them.
CommandLineOutcome parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "logger");
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(ParseCommandLine, AcceptedArgumentsBecomeTheSettings) {
    // Paths and the address are kept as written ("10..0.0.1" passes). "80x" and " 280" are read as
    // 80 and 280.
    const CommandLineOutcome outcome =
        parse({"buoy", "/dev/null", "/", "/tmp", "10..0.0.1", "80x", "65535", "real", " 280", "start"});
    ASSERT_TRUE(outcome.accepted) << outcome.message;
    const CommandLineSettings& s = outcome.settings;
    EXPECT_TRUE(s.logBuoyData);
    EXPECT_EQ(s.pathToAHRS, "/dev/null");
    EXPECT_EQ(s.pathToGPS, "/");
    EXPECT_EQ(s.pathToLog, "/tmp");
    EXPECT_EQ(s.broadcast_IP_Address, "10..0.0.1");
    EXPECT_EQ(s.broadcastPort, 80);
    EXPECT_EQ(s.userInterfacePort, 65535);
    EXPECT_TRUE(s.realData);
    EXPECT_EQ(s.logFileSize, 280u);
    EXPECT_TRUE(s.logOnStart);
}

TEST(ParseCommandLine, NegativeNumbersAreRefused) {
    EXPECT_EQ(parse({"plate", "/", "/", "/tmp", "127.0.0.1", "-1", "2000", "bogus", "28000", "wait"}).message,
              "Argument 6 is not a valid IP port number.");
    EXPECT_EQ(parse({"plate", "/", "/", "/tmp", "127.0.0.1", "5000", "-5535", "bogus", "28000", "wait"}).message,
              "Argument 7 is not a valid IP port number.");
    EXPECT_EQ(parse({"plate", "/", "/", "/tmp", "127.0.0.1", "5000", "2000", "bogus", "-280", "wait"}).message,
              "Argument 9 is not a valid log file size.");
}

TEST(ParseCommandLine, ALogFileSizeBelowOneRecordIsRefused) {
    // 279 is refused while the 280 of the first test is accepted, so 280 is the smallest log file
    // size.
    EXPECT_EQ(parse({"plate", "/", "/", "/tmp", "127.0.0.1", "5000", "2000", "bogus", "279", "wait"}).message,
              "Argument 9 is not a valid log file size.");
}

}  // namespace
