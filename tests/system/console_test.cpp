/*
 * Drives the logger's TCP console the way an operator would, from a ConsoleClient connected to a
 * LoggerProcess, and compares each reply byte for byte, carriage returns included. Tables of
 * steps, of settings with their defaults and scopes, of controllers and of setter ranges are
 * turned into the expected help text, getter answers and refusals for each mode and controller.
 * Other tests cover the status report (matched against a pattern with numeric holes), how sessions
 * end (quit, drop, reset, idle time, a waiting client), the listening address and port, accept
 * failing when descriptors run out, and the trail of changes written to standard error. Most tests
 * end with a confirmed shutdown, so that the exit status and the last output line can be checked.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleClient.h"
#include "LoggerProcess.h"
#include "Navsim.h"
#include "Pattern.h"
#include "RecordReader.h"

namespace {

// The text a client receives on connecting, before the first prompt.
const std::string Greeting =
    "\r\nIntellects vast, cool and unsympathetic,\r\n    slowly and surely, drew their plans against us...";
// Unlike the other replies, this one starts with a bare line feed and no carriage return.
const std::string Unknown = "\nUnknown command, type ? for a list of commands";
// The replies to a setter with no argument, to one whose argument is not a usable number, and to a
// switch given neither "on" nor "off".
const std::string Missing = "\r\n Missing Argument";
const std::string NotNumeric = "\r\n Argument must be numeric";
const std::string OnOrOff = "\r\nPlease respond on or off.";

// Position matters, because helpText selects lines by index. Indexes 0 to 2 are status, start and
// stop, and 37 and 38 are quit and shutdown. Inserting a line moves those indexes and breaks the
// plate-mode help.
const std::vector<std::string> HelpLines = {
    "\r\n status                Returns loads o' useful info",
    "\r\n start                 Start logging Velmora data",
    "\r\n stop                  Stop logging Velmora data",
    "\r\n IMU <on|off>          Power to the IMU",
    "\r\n PTO <on|off>          Power to the PTO controller",
    "\r\n INV <on|off>          Power to the Inverter",
    "\r\n getscale              Returns the V/I Table scale factor",
    "\r\n getfudge              Returns the V/I Table fudge factor",
    "\r\n getepsilon            Returns piston motion epsilon",
    "\r\n setscale              Sets the V/I Table scale factor",
    "\r\n setfudge              Sets the V/I Table fudge factor",
    "\r\n setepsilon            Sets piston motion epsilon",
    "\r\n setresistive          Selects resistive control",
    "\r\n setscheduled          Selects gain scheduled control",
    "\r\n setlatching           Selects latching control",
    "\r\n getcontrol            Returns the control method",
    "\r\n *** The following commands are for gain scheduled or latching control only. ***",
    "\r\n settargetsigma        Set the gain scheduled target stdv of piston position.",
    "\r\n gettargetsigma        Returns the gain scheduled target stdv of piston position",
    "\r\n setintegralgain       Set the gain scheduled integral gain.",
    "\r\n getintegralgain       Returns the gain scheduled integral gain.",
    "\r\n setintegralinterval   Set the gain scheduled integral time.",
    "\r\n getintegralinterval   Returns the gain scheduled integral time.",
    "\r\n setmaxscalefactor     Set max scale factor.",
    "\r\n getmaxscalefactor     Get max scale factor.",
    "\r\n setminscalefactor     Set min scale factor.",
    "\r\n getminscalefactor     Get min scale factor.",
    "\r\n *** The following commands are for latching control only. ***",
    "\r\n setpistonspeed        Set the minimum piston speed to latch.",
    "\r\n getpistonspeed        Get the minimum piston speed.",
    "\r\n setresistance         Set resistance to use when latched.",
    "\r\n getresistance         Get the latched resistance.",
    "\r\n setlatched            Set the time to remain latched.",
    "\r\n getlatched            Get the time to remain latched.",
    "\r\n setloiter             Set the to time to loiter after being latched.",
    "\r\n getloiter             Get the to time to loiter after being latched.",
    "\r\n broadcast <on|off>    Enable UDP Broadcast Messages",
    "\r\n quit                  Exit the User Interface",
    "\r\n shutdown              Stop logging and terminate the Velmora logger",
};

// Buoy mode lists all 39 lines. Plate mode lists only indexes 0 to 2 and 37 to 38, which are
// status, start, stop, quit and shutdown.
std::string helpText(LoggerMode mode) {
    std::string text;
    for (size_t k = 0; k < HelpLines.size(); ++k)
        if (mode == LoggerMode::Buoy || k < 3 || k >= 37) text += HelpLines[k];
    return text;
}

// Makes control bytes visible in failure messages. "\r\n" becomes the four characters \r\n, and
// any other byte below 0x20 or from 0x7F up is written as \x plus its decimal value: byte 0xFF
// shows as \x255.
std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            shown += "\\x" + std::to_string(static_cast<unsigned char>(c));
        else
            shown += c;
    }
    return shown;
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size check comes first, because without it the unsigned subtraction would wrap when end
    // is longer than text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One exchange. The request is sent exactly as given, with or without a line ending. The reply is
// the text that Ask returns for it, which in the single-character test is what comes before the
// next prompt.
struct Step {
    std::string request;
    std::string reply;
};

// Asks each request in turn; every reply must be exactly the one given.
void expectReplies(ConsoleClient& console, const std::vector<Step>& steps) {
    // EXPECT rather than ASSERT, so a wrong reply still lets the later steps run and report. The
    // request is printed so the failing step can be found.
    for (const Step& step : steps)
        EXPECT_EQ(printable(console.Ask(step.request)), printable(step.reply)) << "request " << printable(step.request);
}

// A logger in one mode with an operator connected to its console.
struct Session {
    // Declared before console: members are built in declaration order, so the logger is running
    // and ConsolePort is known when the client connects.
    LoggerProcess logger;
    ConsoleClient console;
    explicit Session(LoggerMode mode, const LoggerOptions& options = {})
        : logger(mode, options), console(logger.ConsolePort()) {}
};

// The getters of the controllers' settings, with the defaults they start with.
struct Setting {
    const char* setter;
    const char* getter;
    // The getter's reply is this label followed directly by the value.
    const char* label;
    // The default exactly as the getter prints it at start-up.
    const char* initial;
    // Which controllers answer the getter: 0 all, 1 gain-scheduled and
    // latching, 2 latching only; the setter reaches the same ones.
    int scope;
};

// Row order is the index k used by gettersUnder and by every value vector passed to it. The
// scope-0 rows are the only settings that resistive control also answers.
const Setting Settings[] = {
    {"setscale", "getscale", "Scale = ", "0.8", 0},
    {"setfudge", "getfudge", "Fudge = ", "0.6", 0},
    {"setepsilon", "getepsilon", "Epsilon = ", "0.05", 0},
    {"settargetsigma", "gettargetsigma", "Target Sigma = ", "4", 1},
    {"setintegralgain", "getintegralgain", "Integral Gain = ", "0.003", 1},
    {"setintegralinterval", "getintegralinterval", "Integral Interval = ", "300", 1},
    {"setmaxscalefactor", "getmaxscalefactor", "Max Scale Factor = ", "0.81", 1},
    {"setminscalefactor", "getminscalefactor", "Min Scale Factor = ", "0.8", 1},
    {"setpistonspeed", "getpistonspeed", "Minimum Piston Speed = ", "0.5", 2},
    {"setresistance", "getresistance", "Resistance = ", "25", 2},
    {"setlatched", "getlatched", "Time in Latched State = ", "5", 2},
    {"setloiter", "getloiter", "Time in Loiter State = ", "5", 2},
};

struct Selection {
    const char* command;
    // The name used in the "... control is in use." reply to getcontrol.
    const char* method;
    int level;  // answers getters of scope <= level
};

// Listed in level order, which is also the order the tests select them in.
const Selection Controllers[] = {
    {"setresistive", "Resistive", 0},
    {"setscheduled", "Gain Scheduled", 1},
    {"setlatching", "Latching", 2},
};

// What each getter answers with the controller selected: its value, or the
// refusal when the setting is not one of that controller's.
std::vector<Step> gettersUnder(const Selection& selected, const std::vector<std::string>& values) {
    // Selecting a controller answers with nothing before the prompt, and getcontrol then names it.
    std::vector<Step> steps = {{std::string(selected.command) + "\r\n", ""},
                               {"getcontrol\r\n", std::string(selected.method) + " control is in use."}};
    // values is indexed like Settings, so it must have at least one entry per row.
    for (size_t k = 0; k < std::size(Settings); ++k) {
        const Setting& s = Settings[k];
        std::string reply = std::string(s.label) + values[k];
        // Worked example: with Gain Scheduled selected (level 1), getpistonspeed (scope 2) gets
        // "only valid for latching control". With Resistive selected (level 0), gettargetsigma
        // (scope 1) gets "not valid for resistive control", while getpistonspeed still gets the
        // latching-only refusal.
        if (s.scope > selected.level)
            reply = std::string("\r\n Command ") + s.getter +
                    (s.scope == 2 ? " only valid for latching control." : " not valid for resistive control.");
        steps.push_back({std::string(s.getter) + "\r\n", reply});
    }
    return steps;
}

// ---- The frame of a client connection, in each mode ----

struct ModeCase {
    const char* name;
    LoggerMode mode;
    // The whole prompt, including the leading carriage return and line feed.
    const char* prompt;
};

class ConsoleFrame : public testing::TestWithParam<ModeCase> {};

TEST_P(ConsoleFrame, GreetingPromptHelpAndUnknownWords) {
    Session s(GetParam().mode);
    // Greeting and Prompt are what the client read on connecting, before any request was sent.
    EXPECT_EQ(s.console.Greeting(), Greeting);
    EXPECT_EQ(s.console.Prompt(), GetParam().prompt);
    // Command words match exactly and are case sensitive: a leading blank, a capital letter or a
    // lowercase "imu" each makes the request unknown, and so does an empty line.
    expectReplies(s.console, {
                                 {"?\r\n", helpText(GetParam().mode)},
                                 {"\r\n", Unknown},
                                 {" status\r\n", Unknown},
                                 {"Status\r\n", Unknown},
                                 {"imu on\r\n", Unknown},
                                 {"start\r\n", "\r\nLogging started"},
                                 {"stop\r\n", "\r\nLogging stopped"},
                                 // Telnet negotiation is not filtered: it is part of the request.
                                 {"\xff\xfb\x1f\xff\xfb\x20status\r\n", Unknown},
                             });
}

// The two modes differ only in the prompt text and in which help lines are listed.
INSTANTIATE_TEST_SUITE_P(Modes, ConsoleFrame,
                         testing::Values(ModeCase{"Buoy", LoggerMode::Buoy, "\r\nBuoy Logger, Aye ==> "},
                                         ModeCase{"Plate", LoggerMode::Plate, "\r\nPlate Logger, Aye ==> "}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(Console, PlateModeRejectsTheBuoyCommands) {
    // Every buoy-only command, and both the setter and the getter of every setting, answer as an
    // unknown word in plate mode, even with an argument given.
    Session s(LoggerMode::Plate);
    std::vector<Step> steps;
    for (const char* request : {"IMU on", "PTO off", "INV on", "broadcast off", "getcontrol", "setresistive",
                                "setscheduled", "setlatching"})
        steps.push_back({std::string(request) + "\r\n", Unknown});
    for (const Setting& setting : Settings) {
        steps.push_back({std::string(setting.setter) + " 1\r\n", Unknown});
        steps.push_back({std::string(setting.getter) + "\r\n", Unknown});
    }
    expectReplies(s.console, steps);
}

// ---- Arguments ----

TEST(Console, NumericArguments) {
    // The refusals: "setscale" with a line ending but no argument is Missing. A trailing blank,
    // trailing text, a second number, a request with no line ending, or an overflowing 1e999 is
    // NotNumeric, and each leaves the value at 2.5, as the getter after them shows.
    Session s(LoggerMode::Buoy);
    // The accepted forms: an exponent (1e3 is stored as 1000) and a tab as the separator. Getters
    // print six significant digits in the stream's default format, so 123.456789 reads back as
    // 123.457, 0.00001 as 1e-05 and 100.0 as 100.
    expectReplies(s.console, {
                                 {"setscale 2.5\r\n", ""},
                                 {"getscale\r\n", "Scale = 2.5"},
                                 {"setscale\r\n", Missing},
                                 {"setscale \r\n", NotNumeric},
                                 {"setscale x\r\n", NotNumeric},
                                 {"setscale 2.5x\r\n", NotNumeric},
                                 {"setscale 2.5 3\r\n", NotNumeric},
                                 {"setscale", NotNumeric},
                                 {"setscale 1e999\r\n", NotNumeric},
                                 // A bare line feed reads as a missing number only after
                                 // a carriage return; alone it is an empty argument.
                                 {"setscale\n", NotNumeric},
                                 {"getscale\r\n", "Scale = 2.5"},
                                 {"setscale 1e3\r\n", ""},
                                 {"getscale\r\n", "Scale = 1000"},
                                 {"setscale\t7\n", ""},
                                 {"getscale\r\n", "Scale = 7"},
                                 {"setscale 123.456789\r\n", ""},
                                 {"getscale\r\n", "Scale = 123.457"},
                                 {"setepsilon 0.00001\r\n", ""},
                                 {"getepsilon\r\n", "Epsilon = 1e-05"},
                                 {"setepsilon 0.0001\r\n", ""},
                                 {"getepsilon\r\n", "Epsilon = 0.0001"},
                                 {"setfudge 0.333333333\r\n", ""},
                                 {"getfudge\r\n", "Fudge = 0.333333"},
                                 {"setfudge 100.0\r\n", ""},
                                 {"getfudge\r\n", "Fudge = 100"},
                             });
}

TEST(Console, PowerAndBroadcastSwitches) {
    // Each switch answers at once; the status check below waits for the control thread instead.
    Session s(LoggerMode::Buoy);
    expectReplies(s.console, {
                                 {"IMU off\r\n", "\r\nIMU power off."},
                                 {"PTO off\r\n", "\r\nPTO controller power off."},
                                 {"INV off\r\n", "\r\nINV power off."},
                                 {"broadcast off\r\n", "\r\nUDP Broadcasts Disabled."},
                             });
    // The control thread drives the rails from its next cycle on.
    EXPECT_TRUE(s.logger.LabJack().WaitForTrace("timer configure=0 fio=0,0,0,", 1, 10));
    // The status shows broadcasting disabled and all three rails off, in the order PTO, IMU, INV.
    std::string status = s.console.Ask("status\r\n");
    EXPECT_NE(status.find("\r\nBroadcast       Disabled\r\n"), std::string::npos) << printable(status);
    EXPECT_NE(status.find("\r\nThe PTO is Off\r\nThe IMU is Off\r\nThe INV is Off"), std::string::npos)
        << printable(status);

    // Only the first argument is read, and a missing line ending is accepted: "PTO on off" turns
    // the rail on, and "INV on" with no ending and "broadcast on" with only a line feed both work.
    // "ON", "0" and "yes" are not accepted, and a missing argument also gets the on/off reply
    // rather than Missing.
    expectReplies(s.console, {
                                 {"IMU on\r\n", "\r\nIMU power on."},
                                 {"PTO on off\r\n", "\r\nPTO controller power on."},
                                 {"INV on", "\r\nINV power on."},
                                 {"broadcast on\n", "\r\nUDP Broadcasts Enabled."},
                                 {"IMU ON\r\n", OnOrOff},
                                 {"PTO\r\n", OnOrOff},
                                 {"INV", OnOrOff},
                                 {"broadcast yes\r\n", OnOrOff},
                                 {"IMU off\n", "\r\nIMU power off."},
                                 {"IMU 0\r\n", OnOrOff},
                             });
    // The last "IMU off" stands, while PTO and INV stay on from the steps above.
    status = s.console.Ask("status\r\n");
    EXPECT_NE(status.find("\r\nBroadcast       Enabled\r\n"), std::string::npos) << printable(status);
    EXPECT_NE(status.find("\r\nThe PTO is On\r\nThe IMU is Off\r\nThe INV is On"), std::string::npos)
        << printable(status);
}

// ---- Controllers ----

TEST(Console, GettersAnswerForTheCurrentControllerOnly) {
    Session s(LoggerMode::Buoy);
    // The defaults, in Settings order, as the values every getter should show.
    std::vector<std::string> initial;
    for (const Setting& setting : Settings) initial.push_back(setting.initial);
    // Resistive is current at start-up; then each in turn, and back.
    expectReplies(s.console, {{"getcontrol\r\n", "Resistive control is in use."}});
    // Each controller in level order, then resistive again, so the refusals are shown to come back
    // when the selection changes.
    for (const Selection& selected : Controllers) expectReplies(s.console, gettersUnder(selected, initial));
    expectReplies(s.console, gettersUnder(Controllers[0], initial));
}

// Each setter stores into every controller it applies to, whichever is
// current, so a controller selected later starts with the value.
TEST(Console, SettersReachEveryController) {
    Session s(LoggerMode::Buoy);
    // In Settings order, and each value differs from its default, so a getter still showing the
    // default would fail. The maximum scale factor (1.5) is set before the minimum (0.25), and the
    // minimum stays below it, so neither is refused as crossing the other.
    const std::vector<std::string> values = {"2",   "0.7",  "0.01", "0.5", "0.02", "120",
                                             "1.5", "0.25", "0.75", "12.5", "2.5", "7"};
    std::vector<Step> setters;
    for (size_t k = 0; k < std::size(Settings); ++k)
        setters.push_back({std::string(Settings[k].setter) + " " + values[k] + "\r\n", ""});
    // All setters are given under resistive control, the start-up controller, including those
    // whose getters it refuses.
    expectReplies(s.console, setters);
    for (const Selection& selected : Controllers) expectReplies(s.console, gettersUnder(selected, values));
}

// ---- Status report ----

// Matches text against a pattern in which every '#' stands for a number in
// the stream's default format; gives the numbers, or nothing on a mismatch.
std::optional<std::vector<double>> numbersIn(const std::string& pattern, const std::string& text) {
    // Matches any regex metacharacter. The replacement "\$&" puts a backslash before the matched
    // character, so literal text such as the "*" rows of Hotel matches only itself.
    static const Pattern Special(R"([.^$|()\[\]{}*+?\\])");
    std::string expression;
    size_t start = 0;
    // Each piece of literal text between '#' marks is escaped, and each '#' becomes one capturing
    // group: an optional minus sign, digits and dots, an optional exponent such as "e-05", or nan
    // and inf. Worked example: "Items in Q = #" becomes the escaped literal followed by one group.
    for (size_t hash; (hash = pattern.find('#', start)) != std::string::npos; start = hash + 1)
        expression += Special.Replace(pattern.substr(start, hash - start), R"(\$&)") +
                      "(-?[0-9.]+(?:e[-+][0-9]+)?|-?nan|-?inf)";
    expression += Special.Replace(pattern.substr(start), R"(\$&)");
    const Pattern::Groups match = Pattern(expression).Match(text);
    if (match.empty()) return std::nullopt;
    std::vector<double> numbers;
    // Group 0 is the whole match, so the numbers start at group 1. std::stod also reads "nan" and
    // "inf".
    for (size_t k = 1; k < match.size(); ++k) numbers.push_back(std::stod(match[k]));
    return numbers;
}

// Ten '#' holes: five raw input readings, then five scaled values, each followed by its unit
// letter.
const std::string Hotel =
    "\r\n******************** RAW   ******************************"
    "\r\nRaw Battery Voltage   = #V\r\nRaw Battery Current   = #V\r\nRaw Rectified Voltage = #V"
    "\r\nRaw Rectified Current = #V\r\nRaw Converted Current = #V"
    "\r\n******************* SCALED ******************************"
    "\r\nBattery Voltage       = #V\r\nBattery Current       = #A\r\nRectified Voltage     = #V"
    "\r\nRectified Current     = #A\r\nConverted Current     = #A"
    "\r\n*********************************************************";

// LabJack inputs whose scaled values are 12 V, 0 A, 139.55 V, 0 A and 5.54 A.
const std::vector<std::string> HotelInputs = {"--ain", "0,1.5,2.5,1.0,0.506853,1.506588"};
// The five raw values are the entries of HotelInputs after its leading 0, in order. The scaled
// values are the ones named above, to within the report's tolerance.
const std::vector<double> HotelValues = {1.5, 2.5, 1.0, 0.506853, 1.506588, 12.0, 0.0, 139.5527, 0.0, 5.5402};

struct StatusCase {
    const char* name;
    LoggerMode mode;
    // Whether logging runs from start-up; decides whether the queue count can be known.
    bool logOnStart;
    // Real data starts a Navsim for both device paths; otherwise bogus data is recorded.
    bool realData;
    // Asked before the status, each checked as an exact reply.
    std::vector<Step> before;
    std::string pattern;
    // Expected numbers in pattern order; NaN where any count will do.
    std::vector<double> numbers;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ConsoleStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ConsoleStatus, Report) {
    const StatusCase& c = GetParam();
    // Optional, so only the real-data cases start the simulator. Because it is declared before the
    // Session, it is destroyed after the logger that reads from it.
    std::optional<Navsim> navsim;
    LoggerOptions options;
    options.logOnStart = c.logOnStart;
    options.realData = c.realData;
    if (c.realData) {
        navsim.emplace(std::vector<std::string>{});
        options.ahrsPath = options.gpsPath = navsim->LinkPath();
    }
    // Given in both modes; only the buoy report shows hotel values.
    options.ue9simOptions = HotelInputs;
    Session s(c.mode, options);
    // The hotel values are those of the control thread's latest cycle.
    if (c.mode == LoggerMode::Buoy) {
        ASSERT_TRUE(s.logger.LabJack().WaitForTrace("feedback", 2, 10));
    }
    expectReplies(s.console, c.before);
    const std::string status = s.console.Ask("status\r\n");
    const std::optional<std::vector<double>> found = numbersIn(c.pattern, status);
    ASSERT_TRUE(found) << printable(status);
    const std::vector<double> numbers = found.value_or(std::vector<double>{});
    // One number per '#' hole in the pattern.
    ASSERT_EQ(numbers.size(), c.numbers.size());
    for (size_t k = 0; k < numbers.size(); ++k) {
        if (!std::isnan(c.numbers[k])) {
            // 0.006 absorbs the rounding of six-significant-digit output, such as 139.5527 printed
            // as 139.553.
            EXPECT_NEAR(numbers[k], c.numbers[k], 0.006) << "number " << k;
        }
    }
}

// A don't-care entry, for a queue count that changes while logging runs.
const double Any = std::nan("");

// In the buoy patterns "Items in Q" comes before the hotel block, so the queue count comes first,
// followed by the ten hotel values: eleven numbers in all.
std::vector<double> queueThenHotel(double queued) {
    std::vector<double> numbers = {queued};
    numbers.insert(numbers.end(), HotelValues.begin(), HotelValues.end());
    return numbers;
}

// Plate mode reports only the header lines and the queue count. Its "broadcast off" is an unknown
// word, so the status still says Enabled. Buoy mode calls itself a Surface Logger and adds the
// hotel block and the rail lines. Only latching control adds a state line. The queue count is 0
// only where logging was never started.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleStatus,
    testing::Values(
        StatusCase{"PlateWaiting",
                   LoggerMode::Plate,
                   false,
                   false,
                   {},
                   "\r\nConfigured as a Plate Logger\r\nLogging is      Stopped\r\nRecording       Bogus Data"
                   "\r\nBroadcast       Enabled\r\nResistive control is in use.\r\nItems in Q = #",
                   {0}},
        StatusCase{"PlateLoggingFromTheStartOnRealData",
                   LoggerMode::Plate,
                   true,
                   true,
                   {{"broadcast off\r\n", Unknown}},
                   "\r\nConfigured as a Plate Logger\r\nLogging is      Running\r\nRecording       Real Data"
                   "\r\nBroadcast       Enabled\r\nResistive control is in use.\r\nItems in Q = #",
                   {Any}},
        StatusCase{"PlateStartedThenStopped",
                   LoggerMode::Plate,
                   false,
                   false,
                   // A second line in the same receive is not a request.
                   {{"start\r\n", "\r\nLogging started"}, {"stop\r\nstart\r\n", "\r\nLogging stopped"}},
                   "\r\nConfigured as a Plate Logger\r\nLogging is      Stopped\r\nRecording       Bogus Data"
                   "\r\nBroadcast       Enabled\r\nResistive control is in use.\r\nItems in Q = #",
                   {Any}},
        StatusCase{"BuoyResistive",
                   LoggerMode::Buoy,
                   false,
                   false,
                   {{"PTO off\r\n", "\r\nPTO controller power off."},
                    {"broadcast off\r\n", "\r\nUDP Broadcasts Disabled."}},
                   "\r\nConfigured as a Surface Logger\r\nLogging is      Stopped\r\nRecording       Bogus Data"
                   "\r\nBroadcast       Disabled\r\nResistive control is in use.\r\nItems in Q = #" +
                       Hotel + "\r\nThe PTO is Off\r\nThe IMU is On\r\nThe INV is On",
                   queueThenHotel(0)},
        StatusCase{"BuoyLatchingShowsItsState",
                   LoggerMode::Buoy,
                   false,
                   false,
                   {{"start\r\n", "\r\nLogging started"}, {"setlatching\r\n", ""}},
                   "\r\nConfigured as a Surface Logger\r\nLogging is      Running\r\nRecording       Bogus Data"
                   "\r\nBroadcast       Enabled\r\nLatching control is in use.\r\n Controller In Normal State."
                   "\r\nItems in Q = #" +
                       Hotel + "\r\nThe PTO is On\r\nThe IMU is On\r\nThe INV is On",
                   queueThenHotel(Any)},
        StatusCase{"BuoyGainScheduledHasNoStateLine",
                   LoggerMode::Buoy,
                   false,
                   false,
                   {{"setlatching\r\n", ""}, {"setscheduled\r\n", ""}},
                   "\r\nConfigured as a Surface Logger\r\nLogging is      Stopped\r\nRecording       Bogus Data"
                   "\r\nBroadcast       Enabled\r\nGain Scheduled control is in use.\r\nItems in Q = #" +
                       Hotel + "\r\nThe PTO is On\r\nThe IMU is On\r\nThe INV is On",
                   queueThenHotel(0)}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// ---- Ending a connection ----

TEST(Console, ShutdownNeedsAYes) {
    Session s(LoggerMode::Plate);
    // Only the exact lowercase "yes" counts. Each of these answers gets the same request to answer
    // yes or no, and the session stays open for the next shutdown.
    for (const char* answer : {"no\r\n", "y\r\n", "YES\r\n", "\r\n", "yesterday\r\n"}) {
        s.console.Send("shutdown\r\n");
        EXPECT_EQ(s.console.ReadUntil("Are you sure? "), "\r\nAre you sure? ");
        EXPECT_EQ(printable(s.console.Ask(answer)), printable("\r\nPlease answer yes or no.")) << answer;
    }
    // Logging is started, so the confirmed shutdown below ends a running log.
    expectReplies(s.console, {{"start\r\n", "\r\nLogging started"}});

    s.console.Send("shutdown\r\n");
    EXPECT_EQ(s.console.ReadUntil("Are you sure? "), "\r\nAre you sure? ");
    s.console.Send("yes\r\n");
    // The farewell is the last text the client reads, and the connection is closed after it.
    EXPECT_EQ(printable(s.console.ReadToEnd()), printable("\r\nVelmora logging terminated!."));
    EXPECT_TRUE(s.console.Closed());
    // A confirmed shutdown exits with status 0, with no caught exception reported and a fixed last
    // line.
    EXPECT_EQ(s.logger.Child().Wait(20), 0);
    const std::string out = s.logger.Child().Stdout();
    EXPECT_EQ(out.find("Exception was caught:"), std::string::npos) << out;
    EXPECT_TRUE(endsWith(out, "That's All Folks\n")) << out;
}

// quit leaves the logger running for the next client; a client that
// connected while another was served waits and is greeted next.
TEST(Console, QuitLetsTheNextClientIn) {
    Session s(LoggerMode::Plate);
    expectReplies(s.console, {{"start\r\n", "\r\nLogging started"}});
    // Connects while the first client is still being served; its greeting is read only once that
    // client has quit.
    ConsoleClient next(s.logger.ConsolePort(), 20, false);
    // quit answers nothing before the connection closes.
    EXPECT_EQ(s.console.Ask("quit\r\n"), "");
    EXPECT_TRUE(s.console.Closed());

    next.ReadGreeting();
    EXPECT_EQ(next.Greeting(), Greeting);
    const std::string status = next.Ask("status\r\n");
    EXPECT_NE(status.find("\r\nLogging is      Running\r\n"), std::string::npos) << printable(status);
    EXPECT_EQ(next.Ask("quit"), "");
    EXPECT_TRUE(next.Closed());
    // The logger is still running after both clients quit, and logging started by the first client
    // is still running for the second.
    EXPECT_TRUE(s.logger.Child().Running());
}

// A client that leaves without quit, even in the middle of the shutdown
// question or with a reset, ends only its own session: one line on standard
// error, logging goes on, the next client is greeted, and only a confirmed
// shutdown ends the logger.
struct DropCase {
    const char* name;
    LoggerMode mode;
    // Sent before leaving; empty means leave right after the greeting.
    std::string request;
    // The text awaited after the request before leaving; empty means none is awaited.
    std::string reply;
    // Whether the connection is reset rather than closed.
    bool reset;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

// The common ending of these tests: confirm the shutdown, read the farewell up to the close, then
// require exit status 0, no caught exception and the fixed last line on standard output.
void shutDown(ConsoleClient& console, Process& logger) {
    console.Send("shutdown\r\n");
    EXPECT_EQ(console.ReadUntil("Are you sure? "), "\r\nAre you sure? ");
    console.Send("yes\r\n");
    EXPECT_EQ(printable(console.ReadToEnd()), printable("\r\nVelmora logging terminated!."));
    EXPECT_EQ(logger.Wait(20), 0);
    const std::string out = logger.Stdout();
    EXPECT_EQ(out.find("Exception was caught:"), std::string::npos) << out;
    EXPECT_TRUE(endsWith(out, "That's All Folks\n")) << out;
}

// The next client once a session has ended, trying again while the console
// is not yet listening.
std::unique_ptr<ConsoleClient> nextClient(uint16_t port) {
    // At most 20 attempts 100 ms apart, about two seconds in all; the last failure is rethrown to
    // fail the test.
    for (int attempt = 1;; ++attempt) {
        try {
            return std::make_unique<ConsoleClient>(port);
        } catch (const std::runtime_error&) {
            if (attempt == 20) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

class ConsoleDrop : public testing::TestWithParam<DropCase> {};

TEST_P(ConsoleDrop, EndsOnlyItsSession) {
    LoggerOptions options;
    // Logging from the start, so the record count can be shown to keep growing after the drop.
    options.logOnStart = true;
    Session s(GetParam().mode, options);
    // An empty request means leaving right after the greeting.
    if (!GetParam().request.empty()) {
        s.console.Send(GetParam().request);
        EXPECT_EQ(s.console.ReadUntil(GetParam().reply), GetParam().reply);
    }
    if (GetParam().reset)
        s.console.Reset();
    else
        s.console.Drop();
    Process& logger = s.logger.Child();
    ASSERT_TRUE(logger.WaitForOutput(" left without quit\n", 20, true)) << logger.Stderr();
    // The backreference requires the same address and port in the connect line and in the leave
    // line, and nothing else may appear on standard error.
    EXPECT_TRUE(Pattern("Console client (127\\.0\\.0\\.1:[0-9]+) connected\n"
                        "Console client \\1 left without quit\n")
                    .Matches(logger.Stderr()))
        << logger.Stderr();

    const std::unique_ptr<ConsoleClient> next = nextClient(s.logger.ConsolePort());
    EXPECT_EQ(next->Greeting(), Greeting);
    const std::string status = next->Ask("status\r\n");
    EXPECT_NE(status.find("\r\nLogging is      Running\r\n"), std::string::npos) << printable(status);
    // The count is taken while the next client is being served. The loop below then polls for up
    // to 50 × 100 ms, five seconds, for the count to grow.
    const size_t before = RecordReader(s.logger.DataDirectory()).ReadAll().size();
    next->Ask("?\r\n");
    for (int k = 0; k < 50 && RecordReader(s.logger.DataDirectory()).ReadAll().size() <= before; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(RecordReader(s.logger.DataDirectory()).ReadAll().size(), before) << "logging goes on";
    shutDown(*next, logger);
}

// PlateResetMidLine sends half a word with no line ending and awaits no reply before the reset.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleDrop,
    testing::Values(DropCase{"PlateAfterTheGreeting", LoggerMode::Plate, "", "", false},
                    DropCase{"BuoyAfterTheGreeting", LoggerMode::Buoy, "", "", false},
                    DropCase{"PlateAtTheShutdownQuestion", LoggerMode::Plate, "shutdown\r\n", "\r\nAre you sure? ",
                             false},
                    DropCase{"PlateResetMidLine", LoggerMode::Plate, "sta", "", true}),
    [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// A client that sends one character at a time (telnet in character mode, a
// serial-to-TCP bridge) can give every command, with the very replies of a
// client that sends whole lines.
TEST(Console, OneCharacterAtATimeGivesEveryCommand) {
    Session s(LoggerMode::Plate);
    // Sends the line one byte at a time with 5 ms between, so the request never reaches the logger
    // as a single write.
    auto typed = [&](const std::string& line) {
        for (const char c : line) {
            s.console.Send(std::string(1, c));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    // The reply to the same request sent as one line is the reference the byte-by-byte reply must
    // equal.
    const std::string whole = s.console.Ask("status\r\n");
    typed("status\r\n");
    // ReadUntil returns the text up to and including the prompt, so the prompt is added to the
    // expected reply.
    EXPECT_EQ(printable(s.console.ReadUntil(s.console.Prompt())), printable(whole + s.console.Prompt()));
    typed("start\r\n");
    EXPECT_EQ(printable(s.console.ReadUntil(s.console.Prompt())), printable("\r\nLogging started" + s.console.Prompt()));
    typed("shutdown\r\n");
    EXPECT_EQ(s.console.ReadUntil("Are you sure? "), "\r\nAre you sure? ");
    typed("yes\r\n");
    EXPECT_EQ(printable(s.console.ReadToEnd()), printable("\r\nVelmora logging terminated!."));
    EXPECT_EQ(s.logger.Child().Wait(20), 0);
    // The trail lines use an em dash (U+2014), and the same client address must appear on all four
    // lines.
    EXPECT_TRUE(Pattern("Console client (127\\.0\\.0\\.1:[0-9]+) connected\n"
                        "Console \\1: start \u2014 logging started\n"
                        "Console \\1: shutdown \u2014 logging ends\n"
                        "Console client \\1 closed: shutdown\n")
                    .Matches(s.logger.Child().Stderr()))
        << s.logger.Child().Stderr();
}

// A client that froze (stopped, or its link gone without a word) holds the
// console only until the idle time has passed; it is told, and the next
// client is greeted. The idle time is shortened here through the
// environment.
TEST(Console, AFrozenOrSilentClientIsClosedWhenIdle) {
    LoggerOptions options;
    options.logOnStart = true;
    // Shortens the console's idle time to two seconds.
    options.environment = {"LOGGER_CONSOLE_IDLE_SECONDS=2"};
    LoggerProcess logger(LoggerMode::Plate, options);
    Process& child = logger.Child();
    const std::string idle = "Console idle for 2 seconds: closing";

    // A helper that retries connecting up to 200 times 100 ms apart, reads until the prompt's last
    // characters, prints "greeted", and then sleeps without reading or writing.
    Process frozen({"/usr/bin/python3", "-c",
                    "import socket, sys, time\n"
                    "for attempt in range(200):\n"
                    "    try:\n"
                    "        s = socket.create_connection(('127.0.0.1', " + std::to_string(logger.ConsolePort()) + "))\n"
                    "        break\n"
                    "    except ConnectionRefusedError:\n"
                    "        time.sleep(0.1)\n"
                    "data = b''\n"
                    "while not data.endswith(b'Aye ==> '): data += s.recv(100)\n"
                    "print('greeted', flush=True)\n"
                    "time.sleep(120)\n"});
    ASSERT_TRUE(frozen.WaitForOutput("greeted", 20)) << frozen.Stderr();
    // Stopped by signal, it sends nothing and reads nothing, so after two seconds the logger
    // closes its session.
    frozen.Signal(SIGSTOP);
    ASSERT_TRUE(child.WaitForOutput(" closed: idle for 2 seconds\n", 20, true)) << child.Stderr();
    // Resumed only once the logger has already recorded closing its session.
    frozen.Signal(SIGCONT);

    // This client connects and says nothing. After two seconds it is told the idle line, and then
    // the connection is closed.
    const std::unique_ptr<ConsoleClient> silent = nextClient(logger.ConsolePort());
    EXPECT_EQ(silent->Greeting(), Greeting);
    EXPECT_EQ(printable(silent->ReadToEnd()), printable("\r\n" + idle + "\r\n"));
    EXPECT_TRUE(silent->Closed());

    const std::unique_ptr<ConsoleClient> next = nextClient(logger.ConsolePort());
    const std::string status = next->Ask("status\r\n");
    EXPECT_NE(status.find("\r\nLogging is      Running\r\n"), std::string::npos) << printable(status);
    shutDown(*next, child);
    // Two different sessions, each closed for idleness, with separate address groups \1 and \2, in
    // this order at the very start of standard error.
    EXPECT_TRUE(Pattern("^Console client (127\\.0\\.0\\.1:[0-9]+) connected\n"
                        "Console client \\1 closed: idle for 2 seconds\n"
                        "Console client (127\\.0\\.0\\.1:[0-9]+) connected\n"
                        "Console client \\2 closed: idle for 2 seconds\n")
                    .FoundIn(child.Stderr()))
        << child.Stderr();
    // At least 30 records were written while the sessions came and went.
    EXPECT_GE(RecordReader(logger.DataDirectory()).ReadAll().size(), 30u) << "logging went on";
}

// ---- Where the console listens, and that it keeps listening ----

// The names in a directory, "." and ".." left out.
std::vector<std::string> entriesOf(const std::string& path) {
    // Empty when the directory cannot be opened.
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// A listening socket of the test's own on address:port; -1 with errno when
// the port cannot be had.
int listenOn(const std::string& address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 5) != 0) {
        // close may change errno, so the bind or listen error is saved and put back for the caller
        // to check.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

struct StartCase {
    const char* name;
    // Extra environment variables given to the logger.
    std::vector<std::string> environment;
    bool portTaken;
    // The whole of standard error, without its trailing newline.
    const char* message;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class ConsoleStart : public testing::TestWithParam<StartCase> {};

// A console that cannot listen ends the start with status 1 and the
// system's reason, before anything is made in the data directory.
TEST_P(ConsoleStart, FailsBeforeTheDataDirectoryIsTouched) {
    const StartCase& c = GetParam();
    const int other = c.portTaken ? listenOn("0.0.0.0", 2000) : -1;
    if (c.portTaken) {
        ASSERT_GE(other, 0) << "the test's own listener";
    }
    LoggerOptions options;
    options.logOnStart = true;
    options.environment = c.environment;
    LoggerProcess logger(LoggerMode::Plate, options);
    EXPECT_EQ(logger.Child().Wait(20), 1);
    EXPECT_EQ(logger.Child().Stderr(), std::string(c.message) + "\n");
    // An empty data directory: the console is checked before any run directory or marker file is
    // made.
    EXPECT_EQ(entriesOf(logger.DataDirectory()), std::vector<std::string>{}) << "no run, no marker";
    if (other >= 0) ::close(other);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleStart,
    testing::Values(
        StartCase{"PortTaken", {}, true,
                  "Console cannot listen on 0.0.0.0:2000: TCP Server Socket: Could not bind to port: "
                  "Address already in use"},
        StartCase{"NotADottedAddress", {"LOGGER_CONSOLE_ADDRESS=127.1"}, false,
                  "LOGGER_CONSOLE_ADDRESS='127.1' is not a dotted IPv4 address such as 192.168.1.10"},
        StartCase{"HostName", {"LOGGER_CONSOLE_ADDRESS=localhost"}, false,
                  "LOGGER_CONSOLE_ADDRESS='localhost' is not a dotted IPv4 address such as 192.168.1.10"},
        StartCase{"NotALocalAddress", {"LOGGER_CONSOLE_ADDRESS=10.99.99.99"}, false,
                  "Console cannot listen on 10.99.99.99:2000: TCP Server Socket: Could not bind to port: "
                  "Cannot assign requested address"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// Bound to one address, the console answers there and nowhere else.
TEST(Console, ListensOnItsAddressOnly) {
    LoggerOptions options;
    options.environment = {"LOGGER_CONSOLE_ADDRESS=127.0.0.2"};
    LoggerProcess logger(LoggerMode::Plate, options);
    ConsoleClient there(logger.ConsolePort(), 20, true, "127.0.0.2");
    EXPECT_EQ(there.Greeting(), Greeting);
    EXPECT_THROW(ConsoleClient(logger.ConsolePort(), 1, true, "127.0.0.1"), std::runtime_error);
    shutDown(there, logger.Child());
    EXPECT_TRUE(Pattern("^Console client 127\\.0\\.0\\.[0-9]+:[0-9]+ connected\n").FoundIn(logger.Child().Stderr()))
        << logger.Child().Stderr();
}

// The port stays the console's between two sessions: no other program can
// take it, and the next client is greeted.
TEST(Console, KeepsItsPortBetweenSessions) {
    Session s(LoggerMode::Plate);
    // After quit the console keeps its listening socket open, ready for the next client.
    EXPECT_EQ(s.console.Ask("quit\r\n"), "");
    for (const char* address : {"0.0.0.0", "127.0.0.1"}) {
        // Binding the console's port fails both on the wildcard address and on loopback, each with
        // EADDRINUSE.
        EXPECT_EQ(listenOn(address, s.logger.ConsolePort()), -1) << address;
        EXPECT_EQ(errno, EADDRINUSE) << address;
    }
    ConsoleClient next(s.logger.ConsolePort());
    EXPECT_EQ(next.Greeting(), Greeting);
    shutDown(next, s.logger.Child());
}

// The lowest descriptor number a process has free: the next one it opens.
int lowestFreeDescriptor(pid_t pid) {
    // Names in /proc/<pid>/fd are the process's open descriptor numbers.
    std::vector<int> open;
    for (const std::string& name : entriesOf("/proc/" + std::to_string(pid) + "/fd")) open.push_back(std::stoi(name));
    int free = 0;
    while (std::find(open.begin(), open.end(), free) != open.end()) ++free;
    return free;
}

// The same once it has held for a second: a client just gone may still hold
// its descriptor for a moment on a busy machine, and a limit taken then
// would leave the next accept one descriptor.
int settledFreeDescriptor(pid_t pid) {
    int free = lowestFreeDescriptor(pid);
    // Needs 20 equal readings in a row, 50 ms apart, one second without change. After 400 readings
    // (20 s) it gives up and returns the last reading.
    for (int same = 0, k = 0; same < 20 && k < 400; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int now = lowestFreeDescriptor(pid);
        same = now == free ? same + 1 : 0;
        free = now;
    }
    return free;
}

// With no descriptor left, accepting fails: one line, logging goes on, and
// the waiting client is greeted once descriptors are free again.
TEST(Console, AcceptFailingWithoutDescriptorsRecovers) {
    LoggerOptions options;
    options.logOnStart = true;
    // Far more than the test writes: no new data file is opened meanwhile.
    options.logFileSize = 50 * 1000 * 1000;
    LoggerProcess logger(LoggerMode::Plate, options);
    Process& child = logger.Child();
    {
        ConsoleClient first(logger.ConsolePort());
        EXPECT_EQ(first.Ask("quit\r\n"), "");
    }
    const std::string pid = std::to_string(child.Pid());
    // The limit bounds descriptor numbers: at the lowest free one, the next
    // accept has none.
    const int free = settledFreeDescriptor(child.Pid());
    // Descriptors 0 to 2 stay open, so the limit never cuts into standard input, output or error.
    ASSERT_GT(free, 2);
    // "--nofile=N:" sets only the soft limit. Worked example: with 0 to 6 open, free is 7, a limit
    // of 7 allows numbers 0 to 6 only, and the next accept finds none.
    ASSERT_EQ(Process::Run({"/usr/bin/prlimit", "--pid", pid, "--nofile=" + std::to_string(free) + ":"}, 20), 0);

    // The kernel completes this connection, but the logger cannot accept it while the limit
    // stands; its greeting is read later.
    ConsoleClient waiting(logger.ConsolePort(), 20, false);
    const std::string line = "Console cannot accept a client: TCP Server Socket: Could not accept a new connection "
                             "on socket: Too many open files; trying again every second\n";
    ASSERT_TRUE(child.WaitForOutput(line, 20, true)) << child.Stderr();
    const size_t before = RecordReader(logger.DataDirectory()).ReadAll().size();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Three seconds at the low limit, and records are still written.
    EXPECT_GT(RecordReader(logger.DataDirectory()).ReadAll().size(), before) << "logging goes on";

    // Raising the soft limit to 1024 lets the next retry accept the waiting client.
    ASSERT_EQ(Process::Run({"/usr/bin/prlimit", "--pid", pid, "--nofile=1024:"}, 20), 0);
    waiting.ReadGreeting();
    EXPECT_EQ(waiting.Greeting(), Greeting);
    const std::string status = waiting.Ask("status\r\n");
    EXPECT_NE(status.find("\r\nLogging is      Running\r\n"), std::string::npos) << printable(status);
    shutDown(waiting, child);
    const std::string err = child.Stderr();
    size_t lines = 0;
    // The failure was retried every second, yet its line must appear exactly once.
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << "one line for the streak: " << err;
}

// ---- Sane values and the trail ----

// The lines of the console's trail on standard error that a client gave.
std::vector<std::string> trailOf(const std::string& err) {
    std::vector<std::string> lines;
    // Only lines from loopback clients; group 1 is the text after the address.
    static const Pattern Trail("^Console 127\\.0\\.0\\.1:[0-9]+: (.*)$");
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (const Pattern::Groups match = Trail.Match(line); !match.empty()) lines.push_back(match[1]);
    return lines;
}

// One setter's valid range as the console gives it, and numbers just
// outside each end.
struct Range {
    const char* setter;
    const char* getter;
    const char* label;
    // The lowest accepted value, exactly as the refusal and the getter print it.
    const char* low;
    // The highest accepted value, printed the same way.
    const char* high;
    // Just outside the range, below and above; both must be refused.
    const char* belowLow;
    const char* aboveHigh;
};

// The minimum scale factor comes before the maximum: each row ends on its
// lowest value, which leaves the next row its whole range.
const Range Ranges[] = {
    {"setscale", "getscale", "Scale = ", "0.01", "1000", "0.0099", "1000.01"},
    {"setfudge", "getfudge", "Fudge = ", "0.01", "100", "0.0099", "100.01"},
    {"setepsilon", "getepsilon", "Epsilon = ", "1e-05", "1", "9.9e-06", "1.001"},
    {"settargetsigma", "gettargetsigma", "Target Sigma = ", "0.01", "100", "0.0099", "100.01"},
    {"setintegralgain", "getintegralgain", "Integral Gain = ", "1e-06", "1", "9.9e-07", "1.001"},
    {"setintegralinterval", "getintegralinterval", "Integral Interval = ", "0.005", "86400", "0.0049", "86400.1"},
    {"setminscalefactor", "getminscalefactor", "Min Scale Factor = ", "0.01", "1000", "0.0099", "1000.01"},
    {"setmaxscalefactor", "getmaxscalefactor", "Max Scale Factor = ", "0.01", "1000", "0.0099", "1000.01"},
    {"setpistonspeed", "getpistonspeed", "Minimum Piston Speed = ", "0", "100", "-0.0001", "100.01"},
    {"setresistance", "getresistance", "Resistance = ", "0.1", "10000", "0.099", "10000.1"},
    {"setlatched", "getlatched", "Time in Latched State = ", "0.01", "60", "0.0099", "60.01"},
    {"setloiter", "getloiter", "Time in Loiter State = ", "0.01", "600", "0.0099", "600.01"},
};

// Every setter against the ends of its range and the values no controller
// can work with: the reply, the value the getter shows after, and a trail
// line for each accepted value only.
TEST(Console, SettersTakeOnlySaneValues) {
    Session s(LoggerMode::Buoy);
    // Latching control is selected so every getter answers. The maximum scale factor is raised to
    // 1000 first, so that the minimum can take its whole range without crossing it.
    expectReplies(s.console, {{"setlatching\r\n", ""}, {"setmaxscalefactor 1000\r\n", ""}});
    std::vector<std::string> trail = {"setlatching \u2014 Latching control (was Resistive)",
                                      "setmaxscalefactor 1000 (was 0.81)"};
    // The value each getter should show now, starting from the defaults with the maximum scale
    // factor at 1000.
    std::map<std::string, std::string> shown;
    for (const Setting& setting : Settings) shown[setting.setter] = setting.initial;
    shown["setmaxscalefactor"] = "1000";
    for (const Range& r : Ranges) {
        const std::string refused = std::string("\r\n Argument out of range (") + r.low + " .. " + r.high + ")";
        const bool zeroValid = std::string(r.low) == "0";
        // Each row tries high, then low, then the refusals, so it ends on its low value. Worked
        // example for setscale: 1000 and 0.01 are taken, and 0.0099 is refused with "(0.01 ..
        // 1000)". 0 is taken only where low is 0, the piston speed. nan, -inf and the overflowing
        // 1e400 are not numbers, while the finite 1e300 is out of range.
        const std::vector<std::pair<std::string, std::string>> tries = {
            {r.high, ""},         {r.low, ""},       {r.belowLow, refused},          {r.aboveHigh, refused},
            {"0", zeroValid ? "" : refused},          {"-1", refused},                {"1e300", refused},
            {"nan", NotNumeric},  {"-inf", NotNumeric}, {"1e400", NotNumeric}};
        for (const auto& [value, reply] : tries) {
            SCOPED_TRACE(std::string(r.setter) + " " + value);
            EXPECT_EQ(printable(s.console.Ask(std::string(r.setter) + " " + value + "\r\n")), printable(reply));
            if (reply.empty()) {
                const std::string now = value == "0" ? "0" : value;
                // An accepted value adds one trail line holding the new value and the one shown
                // before it.
                trail.push_back(std::string(r.setter) + " " + now + " (was " + shown[r.setter] + ")");
                shown[r.setter] = now;
            }
            // The getter after every try: a refused value leaves the shown value unchanged.
            EXPECT_EQ(s.console.Ask(std::string(r.getter) + "\r\n"), r.label + shown[r.setter]);
        }
    }
    // A minimum above the maximum, or a maximum below the minimum, is refused
    // with a line of its own.
    expectReplies(s.console, {{"setmaxscalefactor 2\r\n", ""},
                              {"setminscalefactor 3\r\n", "\r\n Argument above Max Scale Factor (2)"},
                              {"setminscalefactor 1\r\n", ""},
                              {"setmaxscalefactor 0.5\r\n", "\r\n Argument below Min Scale Factor (1)"},
                              {"setmaxscalefactor 1\r\n", ""},
                              {"getminscalefactor\r\n", "Min Scale Factor = 1"},
                              {"getmaxscalefactor\r\n", "Max Scale Factor = 1"}});
    // After the loop both factors stand at 0.01. The two refused values add no lines, so only the
    // three accepted changes are added.
    trail.insert(trail.end(), {"setmaxscalefactor 2 (was 0.01)", "setminscalefactor 1 (was 0.01)",
                               "setmaxscalefactor 1 (was 2)"});
    shutDown(s.console, s.logger.Child());
    // The confirmed shutdown is the last trail line.
    trail.push_back("shutdown \u2014 logging ends");
    EXPECT_EQ(trailOf(s.logger.Child().Stderr()), trail);
}

// Every command that changes state leaves one line with the client's
// address and what the getter showed before; reading, refusals and help
// leave none. A setter that writes several controllers shows the value of
// the controller in use.
TEST(Console, TrailOfAScriptedSession) {
    Session s(LoggerMode::Buoy);
    // The status reply varies and is not compared. Reading, refused values, an unknown switch
    // argument and help must add no trail lines.
    const std::vector<Step> script = {
        {"status\r\n", ""},          {"start\r\n", "\r\nLogging started"},
        {"stop\r\n", "\r\nLogging stopped"},
        {"setscheduled\r\n", ""},    {"setscale 2\r\n", ""},
        {"setfudge 0.5\r\n", ""},    {"setepsilon 0.1\r\n", ""},
        {"settargetsigma 0.5\r\n", ""}, {"setintegralgain 0.01\r\n", ""},
        {"setintegralinterval 60\r\n", ""}, {"setminscalefactor 0.5\r\n", ""},
        {"setmaxscalefactor 1.2\r\n", ""},  {"setresistive\r\n", ""},
        {"settargetsigma 3\r\n", ""}, {"setpistonspeed 0.4\r\n", ""},
        {"setresistance 20\r\n", ""}, {"setlatching\r\n", ""},
        {"setlatched 2.5\r\n", ""},  {"setloiter 3\r\n", ""},
        {"IMU off\r\n", "\r\nIMU power off."}, {"PTO off\r\n", "\r\nPTO controller power off."},
        {"INV off\r\n", "\r\nINV power off."}, {"broadcast off\r\n", "\r\nUDP Broadcasts Disabled."},
        {"broadcast on\r\n", "\r\nUDP Broadcasts Enabled."}, {"IMU maybe\r\n", OnOrOff},
        {"setscale -1\r\n", "\r\n Argument out of range (0.01 .. 1000)"}, {"setscale x\r\n", NotNumeric},
        {"getscale\r\n", "Scale = 2"}, {"getcontrol\r\n", "Latching control is in use."},
        {"?\r\n", helpText(LoggerMode::Buoy)},
    };
    for (const Step& step : script) {
        const std::string reply = s.console.Ask(step.request);
        // The status request's reply is left unchecked.
        if (step.request != "status\r\n") {
            EXPECT_EQ(printable(reply), printable(step.reply)) << printable(step.request);
        }
    }
    shutDown(s.console, s.logger.Child());
    const std::vector<std::string> expected = {
        "start \u2014 logging started",
        "stop \u2014 logging stopped",
        "setscheduled \u2014 Gain Scheduled control (was Resistive)",
        "setscale 2 (was 0.8)",
        "setfudge 0.5 (was 0.6)",
        "setepsilon 0.1 (was 0.05)",
        "settargetsigma 0.5 (was 4)",
        "setintegralgain 0.01 (was 0.003)",
        "setintegralinterval 60 (was 300)",
        "setminscalefactor 0.5 (was 0.8)",
        "setmaxscalefactor 1.2 (was 0.81)",
        "setresistive \u2014 Resistive control (was Gain Scheduled)",
        // Not a setting of the resistive controller: the value of the first
        // controller it writes.
        "settargetsigma 3 (was 0.5)",
        "setpistonspeed 0.4 (was 0.5)",
        "setresistance 20 (was 25)",
        "setlatching \u2014 Latching control (was Resistive)",
        "setlatched 2.5 (was 5)",
        "setloiter 3 (was 5)",
        "IMU off (was on)",
        "PTO off (was on)",
        "INV off (was on)",
        "broadcast off (was on)",
        "broadcast on (was off)",
        "shutdown \u2014 logging ends",
    };
    const std::string err = s.logger.Child().Stderr();
    // The trail must equal this list exactly: nothing more, nothing less, in this order.
    EXPECT_EQ(trailOf(err), expected) << err;
    // The first line on standard error is the connection.
    EXPECT_TRUE(Pattern("Console client 127\\.0\\.0\\.1:[0-9]+ connected\n").Matches(err.substr(0, err.find('\n') + 1)))
        << err;
    // The last line on standard error is the close by shutdown.
    EXPECT_TRUE(endsWith(err, " closed: shutdown\n")) << err;
}

// ---- A stop nobody forgets, a session nobody holds ----

// While logging stays stopped from the console, a line recalls it at every
// (here shortened) period; a start ends the reminders.
TEST(Console, AStopIsRecalledUntilLoggingStartsAgain) {
    LoggerOptions options;
    options.logOnStart = true;
    // Shortens the reminder period to two seconds.
    options.environment = {"LOGGER_CONSOLE_REMINDER_SECONDS=2"};
    Session s(LoggerMode::Plate, options);
    Process& child = s.logger.Child();
    expectReplies(s.console, {{"stop\r\n", "\r\nLogging stopped"}});
    // The second reminder, four seconds after the stop.
    ASSERT_TRUE(child.WaitForOutput(" 4 seconds ago\n", 30, true)) << child.Stderr();
    // The client quits, and the reminders go on without it.
    EXPECT_EQ(s.console.Ask("quit\r\n"), "");
    // No client is needed for the reminders.
    ASSERT_TRUE(child.WaitForOutput(" 6 seconds ago\n", 30, true)) << child.Stderr();
    ConsoleClient next(s.logger.ConsolePort());
    expectReplies(next, {{"start\r\n", "\r\nLogging started"}});
    // Five seconds of unchanged standard error after the start, more than two periods, shows that
    // the reminders have ended.
    const std::string atStart = child.Stderr();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(child.Stderr(), atStart) << "no reminder once logging runs";
    shutDown(next, child);

    // The address of the client that stopped logging, taken from its trail line.
    const Pattern::Groups stopper = Pattern("Console (127\\.0\\.0\\.1:[0-9]+): stop").Search(atStart);
    ASSERT_FALSE(stopper.empty()) << atStart;
    // Reminders at two, four and six seconds must each name that client.
    for (const char* ago : {"2 seconds", "4 seconds", "6 seconds"}) {
        const std::string line = "Logging stopped by console client " + stopper[1] + " " + ago + " ago\n";
        EXPECT_NE(atStart.find(line), std::string::npos) << line << atStart;
    }
}

// A session that gives no recognised command for the (here shortened) held
// time keeps the console while no one else wants it; once a client waits,
// the session is closed with a line and the waiting client is greeted.
TEST(Console, AHeldSessionIsTakenOverByAWaitingClient) {
    LoggerOptions options;
    options.logOnStart = true;
    // Shortens the held time to two seconds.
    options.environment = {"LOGGER_CONSOLE_HELD_SECONDS=2"};
    Session s(LoggerMode::Plate, options);
    Process& child = s.logger.Child();
    // Alone, a holder of the console is served beyond the held time.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(s.console.Ask(k % 2 == 0 ? "\r\n" : "hello\r\n"), Unknown);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Connects while the first session still holds the console; it is greeted only after that
    // session is closed.
    ConsoleClient waiting(s.logger.ConsolePort(), 20, false);
    // Empty lines and unknown words do not count as commands.
    std::string told;
    // Keeps sending unrecognised requests, at most 40, until the logger closes the session; told
    // gathers everything it sent back.
    for (int k = 0; k < 40 && !s.console.Closed(); ++k) {
        s.console.Send(k % 2 == 0 ? "\r\n" : "hello\r\n");
        told += s.console.ReadUntil(s.console.Prompt());
    }
    EXPECT_TRUE(s.console.Closed());
    // The closing line is the last text the held client receives.
    EXPECT_TRUE(endsWith(told, "\r\nConsole closed: no command for 2 seconds\r\n")) << printable(told);
    waiting.ReadGreeting();
    EXPECT_EQ(waiting.Greeting(), Greeting);
    shutDown(waiting, child);
    // The held session's close is logged before the waiting client's connect line.
    EXPECT_TRUE(Pattern("^Console client (127\\.0\\.0\\.1:[0-9]+) connected\n"
                        "Console client \\1 closed: no command for 2 seconds\n"
                        "Console client 127\\.0\\.0\\.1:[0-9]+ connected\n")
                    .FoundIn(child.Stderr()))
        << child.Stderr();
}

}  // namespace
