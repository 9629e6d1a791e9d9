// The logger's command line on arbitrary arguments. Every outcome is either
// one of the fixed messages or accepted settings, and it must agree with a
// reading of the rules made here independently: the first bad argument in
// order decides the message; numbers are decimal after optional white space
// and sign, text after them ignored, and must fit their type; the address
// is split with strtok, three parts ending at '.', the fourth at a blank.
//
// Input: the arguments after the program name, each ended by a zero byte
// (the text after the last zero byte is one more argument). Paths are only
// looked at, never opened.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "CommandLine.h"
#include "FuzzCheck.h"

namespace {

const size_t MostArguments = 16;

// The decimal number at the start of text, as the conversion must read it:
// false when there is none or it does not fit in 0..largest.
bool decimal(const std::string& text, uint64_t largest, uint64_t& value) {
    size_t k = 0;
    while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
    bool negative = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
    if (k == text.size() || !std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    value = 0;
    bool tooBig = false;
    for (; k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); ++k) {
        value = value * 10 + static_cast<uint64_t>(text[k] - '0');
        if (value > largest) {
            tooBig = true;
            value = largest;
        }
    }
    return !tooBig && (!negative || value == 0);
}

bool dottedAddress(const std::string& address) {
    std::vector<char> text(address.begin(), address.end());
    text.push_back('\0');
    char* rest = nullptr;
    char* part = strtok_r(text.data(), ".", &rest);
    for (int k = 0; k < 4; ++k) {
        uint64_t value = 0;
        if (part == nullptr || !decimal(part, 255, value)) return false;
        part = strtok_r(nullptr, k < 2 ? "." : " ", &rest);
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

bool oneOf(const std::string& word, const char* first, const char* second) { return word == first || word == second; }

// The message for these arguments, empty when they are all good.
std::string expectedMessage(const std::vector<std::string>& a) {
    uint64_t value = 0;
    if (a.size() != 11)
        return "Usage: logger [ buoy | plate ] <Path to NAV440-AHRS> <Path to NAV440-GPS> <Path to log sub-directory>\n"
               "       <Broadcast IP Address> <Broadcast IP Port #> <UI Port #>\n"
               "       [ real | bogus] <Log File Size in Bytes> [ start | wait ]";
    if (!oneOf(a[1], "buoy", "plate")) return "Usage: logger can only behave as 'buoy' or 'plate'";
    if (!exists(a[2])) return "Usage: Path to NAV440-AHRS does not exist or the NAV440 is not connected";
    if (!exists(a[3])) return "Usage: Path to NAV440-GPS does not exist or the NAV440 is not connected";
    if (!exists(a[4])) return "Usage: Log Directory does not exist";
    if (!dottedAddress(a[5])) return "Argument 5 is not a valid IP Address.";
    if (!decimal(a[6], 65535, value)) return "Argument 6 is not a valid IP port number.";
    if (!decimal(a[7], 65535, value)) return "Argument 7 is not a valid IP port number.";
    if (!oneOf(a[8], "real", "bogus")) return "Usage: logger can only log 'real' or 'bogus' data";
    // A data file must hold at least one 280-byte record.
    if (!decimal(a[9], 4294967295u, value) || value < 280) return "Argument 9 is not a valid log file size.";
    if (!oneOf(a[10], "start", "wait")) return "Usage: logger can 'start' or 'wait'";
    return "";
}

void checkSettings(const std::vector<std::string>& a, const CommandLineSettings& s) {
    uint64_t broadcastPort = 0, userInterfacePort = 0, logFileSize = 0;
    decimal(a[6], 65535, broadcastPort);
    decimal(a[7], 65535, userInterfacePort);
    decimal(a[9], 4294967295u, logFileSize);
    FUZZ_CHECK(s.logBuoyData == (a[1] == "buoy"));
    FUZZ_CHECK(s.pathToAHRS == a[2] && s.pathToGPS == a[3] && s.pathToLog == a[4]);
    FUZZ_CHECK(s.broadcast_IP_Address == a[5]);
    FUZZ_CHECK(s.broadcastPort == broadcastPort && s.userInterfacePort == userInterfacePort);
    FUZZ_CHECK(s.realData == (a[8] == "real"));
    FUZZ_CHECK(s.logFileSize == logFileSize);
    FUZZ_CHECK(s.logOnStart == (a[10] == "start"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments = {"logger"};
    const char* const text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t k = 0; k <= size && arguments.size() <= MostArguments; ++k) {
        if (k < size && data[k] != 0) continue;
        arguments.emplace_back(text + start, k - start);
        start = k + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    const CommandLineOutcome outcome = ParseCommandLine(static_cast<int>(arguments.size()), argv.data());
    const std::string expected = expectedMessage(arguments);
    FUZZ_CHECK(outcome.accepted == expected.empty());
    if (outcome.accepted)
        checkSettings(arguments, outcome.settings);
    else
        FUZZ_CHECK(outcome.message == expected);
    return 0;
}
