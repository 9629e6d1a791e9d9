// The command line of every converted tool, the common way: --help on
// standard output with status 0, --version, accepted values, and a bad
// value named on standard error with status 2. An accepted command line is
// seen to run on past the options: to the work itself, or to a failure of
// its own after the options were taken (status 1).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Process.h"

namespace {

// One command line and what it must produce; the name becomes the test's name, so each must be
// unique and made of letters and digits only.
struct Case {
    const char* name;
    std::vector<std::string> argv;  // the tool's name first
    int status;
    const char* out;  // text standard output holds, or ""
    const char* err;  // text standard error holds, or ""
};

// Lets gtest show a case by its name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ToolOptions : public testing::TestWithParam<Case> {};

TEST_P(ToolOptions, AnswerTheCommonWay) {
    // Copied so the tool's path can replace its name without changing the shared case.
    std::vector<std::string> argv = GetParam().argv;
    // Only the first element changes: the bare tool name gets the tools directory in front, so
    // 'navsim' runs LOGGER_TOOLS_DIR/navsim.
    argv[0] = std::string(LOGGER_TOOLS_DIR "/") + argv[0];
    std::string out, err;
    // Each run gets 60 s; on a wrong status both streams are printed to show why.
    EXPECT_EQ(Process::Run(argv, 60, &out, &err), GetParam().status) << out << err;
    // An empty expectation always passes, since finding "" in any text returns position 0; a case
    // therefore checks only the stream it names.
    EXPECT_NE(out.find(GetParam().out), std::string::npos) << out;
    EXPECT_NE(err.find(GetParam().err), std::string::npos) << err;
    // Status 2 marks a refused command line, which must write to standard error only; cases with
    // status 0 or 1 may print on both streams.
    if (GetParam().status == 2) {
        EXPECT_EQ(out, "") << "a refusal prints nothing on standard output";
    }
}

// Used where a refusal's own wording is not pinned, as for an unknown option; the check is a
// substring search, so the hint's opening is enough to match.
const char* const Bad = "Run '";  // every refusal ends with the hint to --help

// Cases fall into three groups: help and version texts with status 0; accepted values that run on
// to a failure of the tool's own with status 1, or to finished work with status 0 for the two
// benches; and refused values with status 2. Port limits are tested on both sides: 65535 is taken
// while 65536, 70000 and 0 are refused.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolOptions,
    testing::Values(
        // --help and --version of each.
        Case{"NavsimHelp", {"navsim", "--help"}, 0, "Usage: navsim [OPTIONS] link", ""},
        Case{"Ue9simHelp", {"ue9sim", "--help"}, 0, "--latency-us N", ""},
        Case{"PtosimHelp", {"ptosim", "--help"}, 0, "--withhold-after N", ""},
        Case{"ConsoleHelp", {"logger_console", "--help"}, 0, "--host A.B.C.D", ""},
        Case{"ControlBenchHelp", {"control_loop_bench", "--help"}, 0, "Usage: control_loop_bench [OPTIONS] [seconds] [latency]", ""},
        Case{"RecordBenchHelp", {"record_path_bench", "-h"}, 0, "Usage: record_path_bench [OPTIONS] [records]", ""},
        Case{"BuoysimHelp", {"buoysim", "--help"}, 0, "--pto-delay-file F", ""},
        Case{"NavsimVersion", {"navsim", "--version"}, 0, "navsim 1.", ""},
        Case{"BuoysimVersion", {"buoysim", "--version"}, 0, "buoysim 1.", ""},
        Case{"Ue9simVersion", {"ue9sim", "--version"}, 0, "ue9sim 1.", ""},
        Case{"PtosimVersion", {"ptosim", "--version"}, 0, "ptosim 1.", ""},
        Case{"ConsoleVersion", {"logger_console", "--version"}, 0, "logger_console 1.", ""},
        Case{"ControlBenchVersion", {"control_loop_bench", "--version"}, 0, "control_loop_bench 1.", ""},
        Case{"RecordBenchVersion", {"record_path_bench", "--version"}, 0, "record_path_bench 1.", ""},

        // Accepted values, followed to a failure of the tool's own.
        Case{"NavsimGood", {"navsim", "--rate", "50", "--count", "5", "--seed", "7", "--pause-ms", "0", "/nonexistent/link"},
             1, "", "navsim: cannot create the link /nonexistent/link"},
        Case{"Ue9simGood",
             {"ue9sim", "--address", "127.0.0.1", "--port", "52360", "--ain", "0,1.5,2.5,1,0.5,1.5", "--fault",
              "checksum@3", "--latency-us", "0", "--trace", "/nonexistent/trace"},
             1, "", "ue9sim: cannot write /nonexistent/trace"},
        Case{"PtosimGood",
             {"ptosim", "--port", "65535", "--amplitude", "2.5", "--period", "6", "--delay-ms", "0", "--trace",
              "/nonexistent/trace"},
             1, "", "ptosim: cannot write /nonexistent/trace"},
        Case{"ConsoleGood", {"logger_console", "--host", "127.0.0.1", "--port", "9", "--timeout", "0.2", "status"}, 1,
             "", "nothing listens on 127.0.0.1 port 9"},
        Case{"RecordBenchGood", {"record_path_bench", "2000"}, 0, "heap allocations per record", ""},
        Case{"ControlBenchGood", {"control_loop_bench", "0.3", "900"}, 0, "simulator latency      900 us per reply", ""},

        // Refused values, each named.
        Case{"NavsimRateZero", {"navsim", "--rate", "0", "link"}, 2, "", "navsim: --rate: '0' is not a whole number from 1 to 100000"},
        Case{"NavsimNegativeCount", {"navsim", "--count", "-3", "link"}, 2, "", "--count: '-3' is not a whole number"},
        Case{"NavsimUnknownOption", {"navsim", "--colour", "link"}, 2, "", Bad},
        Case{"NavsimNoLink", {"navsim"}, 2, "", "link is required"},
        Case{"BuoysimUnknownSea", {"buoysim", "--sea", "choppy", "link"}, 2, "", "--sea: unknown sea 'choppy' (regular, pm or jonswap)"},
        Case{"BuoysimShortPeriod", {"buoysim", "--period", "0.2", "link"}, 2, "", "--period: '0.2' is not a number from"},
        Case{"BuoysimPortWraps", {"buoysim", "--pto-port", "70000", "link"}, 2, "", "--pto-port: '70000' is not a whole number from 1 to 65535"},
        Case{"Ue9simPortTooHigh", {"ue9sim", "--port", "65536"}, 2, "", "--port: '65536' is not a whole number from 1 to 65535"},
        Case{"Ue9simPortZero", {"ue9sim", "--port", "0"}, 2, "", "--port: '0' is not a whole number from 1 to 65535"},
        Case{"Ue9simFiveInputs", {"ue9sim", "--ain", "1,2,3,4,5"}, 2, "", "--ain: six volt values are needed"},
        Case{"Ue9simBadFault", {"ue9sim", "--fault", "smoke@3"}, 2, "", "--fault: unknown fault 'smoke'"},
        Case{"Ue9simHostName", {"ue9sim", "--address", "localhost"}, 2, "", "--address: 'localhost' is not a dotted IPv4 address"},
        Case{"PtosimBlankPort", {"ptosim", "--port", " 667"}, 2, "", "--port: ' 667' is not a whole number"},
        Case{"PtosimNegativePeriod", {"ptosim", "--period", "-7"}, 2, "", "--period: '-7' is not a number from"},
        Case{"PtosimFractionalDelay", {"ptosim", "--delay-ms", "1.5"}, 2, "", "--delay-ms: '1.5' is not a whole number"},
        Case{"ConsolePortWraps", {"logger_console", "--port", "70000", "status"}, 2, "", "--port: '70000' is not a whole number from 1 to 65535"},
        Case{"ConsoleHostName", {"logger_console", "--host", "buoy.example", "status"}, 2, "", "--host: 'buoy.example' is not a dotted IPv4 address"},
        Case{"ConsoleNoCommand", {"logger_console", "--port", "2000"}, 2, "", "COMMAND is required"},
        Case{"ControlBenchBadSeconds", {"control_loop_bench", "ten"}, 2, "", "seconds: 'ten' is not a number from 0.001 to 86400"},
        Case{"RecordBenchZero", {"record_path_bench", "0"}, 2, "", "records: '0' is not a whole number from 1 to 1000000000"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
