/*
 * Runs the logger binary with command lines built from one valid base of ten arguments, and checks
 * how it answers. Each Case edits that base by argv index or cuts it short, and commandLine
 * applies the edits first and then the cut. Rejected lines must give exit status 1, an exact
 * message on standard error and nothing on standard output. Accepted lines must reach the version
 * banner, after which the process is killed. A last test checks that --help and --version, each
 * given alone, print to standard output with status 0.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "Pattern.h"
#include "Process.h"
#include "TempDir.h"

namespace {

// The exact usage block. It is also the start of the --help output, and the whole standard error
// when the argument count is wrong or --help comes among other arguments.
const std::string UsageText =
    "Usage: logger [ buoy | plate ] <Path to NAV440-AHRS> <Path to NAV440-GPS> <Path to log sub-directory>\n"
    "       <Broadcast IP Address> <Broadcast IP Port #> <UI Port #>\n"
    "       [ real | bogus] <Log File Size in Bytes> [ start | wait ]\n";

// A valid command line; each case changes some of its arguments (by index,
// 1-based like argv) or, with a negative count, keeps only that many.
struct Case {
    const char* name;
    // Pairs of argv index and new text, applied in order. An index past the end grows the list
    // with empty strings first, so index 11 adds an eleventh argument.
    std::vector<std::pair<int, std::string>> changes;
    int keep;  // number of arguments to keep, or -1 for all ten
    // The whole of standard error, compared exactly, trailing newline included; accepted cases
    // leave it empty.
    std::string expectedError;
};

// Lets googletest print a parameter by its name in failure messages instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Element 0 is the binary, so indexes match argv: "plate" is 1 and "wait" is 10. Both device paths
// are /dev/null, the log directory is the test's own temporary directory and the data is "bogus",
// so no device needs to be present.
std::vector<std::string> commandLine(const TempDir& dir, const Case& c) {
    std::vector<std::string> args = {LOGGER_BINARY, "plate", "/dev/null", "/dev/null", dir.Path(), "127.0.0.1",
                                     "5000",        "2000",  "bogus",     "28000",     "wait"};
    for (const auto& change : c.changes) {
        // Worked example: the base has eleven elements, so a change at index 11 resizes it to
        // twelve and gives the logger an eleventh argument.
        if (change.first >= static_cast<int>(args.size())) args.resize(change.first + 1);
        args[change.first] = change.second;
    }
    // keep counts arguments after the program name. Keep 9 leaves ten elements (the binary and
    // arguments 1 to 9), and keep 0 leaves the binary alone. The cut runs after the changes, so it
    // also drops any changed argument beyond it.
    if (c.keep >= 0) args.resize(c.keep + 1);
    return args;
}

class RejectedCommandLine : public testing::TestWithParam<Case> {};

TEST_P(RejectedCommandLine, PrintsItsMessageAndExitsWithOne) {
    TempDir dir;
    std::string out, err;
    // Both the status and the exact message must match, and standard output must stay empty: no
    // banner is printed before the arguments are checked.
    EXPECT_EQ(Process::Run(commandLine(dir, GetParam()), 10, &out, &err), 1);
    EXPECT_EQ(err, GetParam().expectedError);
    EXPECT_EQ(out, "");
}

// The one message shared by every refused broadcast address.
const std::string IpMessage = "Argument 5 is not a valid IP Address.\n";

// The third field is keep: 0 and 9 cut the line short, and -1 keeps it whole.
// MissingAhrsBeforeBadAddress breaks both argument 2 and argument 5 but expects only the device
// message. That pins down that arguments are checked in order and that only the first failure is
// reported.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedCommandLine,
    testing::Values(
        Case{"NoArguments", {}, 0, UsageText}, Case{"NineArguments", {}, 9, UsageText},
        Case{"ElevenArguments", {{11, "extra"}}, -1, UsageText},
        Case{"CapitalBuoy", {{1, "Buoy"}}, -1, "Usage: logger can only behave as 'buoy' or 'plate'\n"},
        Case{"CapitalPlate", {{1, "PLATE"}}, -1, "Usage: logger can only behave as 'buoy' or 'plate'\n"},
        Case{"MissingAhrsBeforeBadAddress",
             {{2, "/nonexistent/ahrs"}, {5, "10.1.2"}},
             -1,
             "Usage: Path to NAV440-AHRS does not exist or the NAV440 is not connected\n"},
        Case{"MissingGps",
             {{3, "/nonexistent/gps"}},
             -1,
             "Usage: Path to NAV440-GPS does not exist or the NAV440 is not connected\n"},
        Case{"MissingLogDirectory", {{4, "/nonexistent/log"}}, -1, "Usage: Log Directory does not exist\n"},
        Case{"AddressPartAbove255", {{5, "10.1.2.256"}}, -1, IpMessage},
        Case{"AddressWithThreeParts", {{5, "10.1.2"}}, -1, IpMessage},
        Case{"AddressNotNumeric", {{5, "a.b.c.d"}}, -1, IpMessage},
        Case{"AddressEmpty", {{5, ""}}, -1, IpMessage},
        Case{"BroadcastPortTooBig", {{6, "65536"}}, -1, "Argument 6 is not a valid IP port number.\n"},
        Case{"BroadcastPortNotNumeric", {{6, "x80"}}, -1, "Argument 6 is not a valid IP port number.\n"},
        Case{"ConsolePortTooBig", {{7, "70000"}}, -1, "Argument 7 is not a valid IP port number.\n"},
        Case{"ConsolePortEmpty", {{7, ""}}, -1, "Argument 7 is not a valid IP port number.\n"},
        Case{"CapitalReal", {{8, "Real"}}, -1, "Usage: logger can only log 'real' or 'bogus' data\n"},
        Case{"SizeNotNumeric", {{9, "big"}}, -1, "Argument 9 is not a valid log file size.\n"},
        Case{"SizeTooBig", {{9, "4294967296"}}, -1, "Argument 9 is not a valid log file size.\n"},
        // "1M" reads as 1: smaller than one record, which could never be stored.
        Case{"SizeBelowOneRecord", {{9, "1M"}}, -1, "Argument 9 is not a valid log file size.\n"},
        Case{"CommandInsteadOfWait", {{10, "command"}}, -1, "Usage: logger can 'start' or 'wait'\n"},
        Case{"CapitalStart", {{10, "Start"}}, -1, "Usage: logger can 'start' or 'wait'\n"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class AcceptedCommandLine : public testing::TestWithParam<Case> {};

// An accepted command line gets as far as the banner.
TEST_P(AcceptedCommandLine, ReachesTheBanner) {
    TempDir dir;
    // A copy, so the "<dir>" placeholder can be replaced with this test's temporary directory,
    // which exists only at run time.
    Case c = GetParam();
    for (auto& change : c.changes)
        if (change.second == "<dir>") change.second = dir.Path();
    Process logger(commandLine(dir, c));
    // Waits only for the start of the version line. The date after it is checked by the full
    // pattern below, once the process is gone.
    ASSERT_TRUE(logger.WaitForOutput("Version -0.1 of ", 10)) << logger.Stderr();
    // Only start-up matters here, so the process is killed outright and then reaped by Wait.
    logger.Signal(SIGKILL);
    logger.Wait(10);
    // Must match the whole standard output: a fixed first line, then a version line ending in a
    // date like "Mmm dd yyyy hh:mm:ss" with the day padded by a blank, then anything at all
    // ([\s\S]* also crosses newlines).
    const Pattern banner("Velmora Logger Up\nVersion -0\\.1 of [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} "
                         "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\n[\\s\\S]*");
    EXPECT_TRUE(banner.Matches(logger.Stdout())) << logger.Stdout();
    // No "Usage" message anywhere in standard error, not even one printed next to a banner.
    EXPECT_EQ(logger.Stderr().find("Usage"), std::string::npos);
}

// These pin down what the parser tolerates. A directory passes as a device path because it exists;
// an empty address part is skipped; a fifth part is ignored; text after a port number is ignored;
// a leading blank before the size is allowed. 65535 is the highest port it accepts.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedCommandLine,
                         testing::Values(Case{"Plain", {}, -1, ""}, Case{"DirectoryAsAhrsPath", {{2, "<dir>"}}, -1, ""},
                                         Case{"EmptyAddressPartSkipped", {{5, "10..0.0.1"}}, -1, ""},
                                         Case{"FifthAddressPartIgnored", {{5, "1.2.3.4.5"}}, -1, ""},
                                         Case{"HighestPort", {{6, "65535"}, {7, "65535"}}, -1, ""},
                                         Case{"TextAfterPortIgnored", {{6, "80x"}}, -1, ""},
                                         Case{"LeadingBlankInSize", {{9, " 280"}}, -1, ""},
                                         Case{"StartWord", {{10, "start"}}, -1, ""}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Help and version go to standard output with status 0; the help names the
// ten arguments, the environment and the signals.
TEST(CommandLineHelp, HelpAndVersion) {
    std::string out, err;
    EXPECT_EQ(Process::Run({LOGGER_BINARY, "--help"}, 10, &out, &err), 0);
    EXPECT_EQ(err, "");
    // The help must begin with the very usage block that errors print.
    EXPECT_EQ(out.compare(0, UsageText.size(), UsageText), 0) << out;
    // Fragments the help must contain somewhere: the tenth argument's line, the environment
    // variables read, the signals handled and the exit statuses.
    for (const char* part : {"  10 start | wait", "LOGGER_LABJACK_ADDRESS", "LOGGER_PTO_ADDRESS",
                             "LOGGER_CONSOLE_IDLE_SECONDS", "NOTIFY_SOCKET", "JOURNAL_STREAM", "SIGTERM", "SIGHUP",
                             "Exit status"})
        EXPECT_NE(out.find(part), std::string::npos) << part;

    EXPECT_EQ(Process::Run({LOGGER_BINARY, "--version"}, 10, &out, &err), 0);
    EXPECT_EQ(err, "");
    // The version output is one line: the program name and three dotted numbers.
    EXPECT_TRUE(Pattern("logger [0-9]+\\.[0-9]+\\.[0-9]+\n").Matches(out)) << out;

    // Among other arguments they are no options: the usage, status 1.
    EXPECT_EQ(Process::Run({LOGGER_BINARY, "--help", "plate"}, 10, &out, &err), 1);
    // The usage goes to standard error here, unlike with --help alone.
    EXPECT_EQ(err, UsageText);
}

}  // namespace
