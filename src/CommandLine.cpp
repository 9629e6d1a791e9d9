/*
 * Turns the ten command-line arguments into settings, or into a message that rejects them.
 * ParseCommandLine checks each argument in order, stops at the first bad one and returns a
 * CommandLineOutcome; it neither prints nor ends the process. ParseCommandLineArguments wraps it
 * for main: it answers a lone --help or --version, reports a rejection at error priority and ends
 * with status 1, or copies each accepted setting into its reference outputs. The helpers in the
 * anonymous namespace serve these two alone.
 */
#include "CommandLine.h"

#include <sys/stat.h>

#include <iostream>

#include "JournalPriority.h"
#include "Messages.h"
#include "ProcessExit.h"

using std::string;

namespace {

#ifndef LOGGER_VERSION
#error "LOGGER_VERSION is set by the build"
#endif

// The last word names "wait", the word the program takes.
const char* const UsageText =
    "Usage: logger [ buoy | plate ] <Path to NAV440-AHRS> <Path to NAV440-GPS> <Path to log sub-directory>\n"
    "       <Broadcast IP Address> <Broadcast IP Port #> <UI Port #>\n"
    "       [ real | bogus] <Log File Size in Bytes> [ start | wait ]";

// Printed only for a lone --help, after the usage text and one end of line; the argument list here
// must follow the order that ParseCommandLine checks.
const char* const HelpText =
    "\n"
    "The data logger and PTO load controller of a Velmora wave-energy buoy.\n"
    "\n"
    "Arguments, all ten in this order:\n"
    "  1  buoy | plate   the unit this logger runs on\n"
    "  2  path           serial device of the NAV440 attitude/heading port\n"
    "  3  path           serial device of the NAV440 GPS port (must exist; not read)\n"
    "  4  path           data directory; runs are written below it\n"
    "  5  address        dotted IPv4 address that receives every record as a datagram\n"
    "  6  port           UDP port of the datagrams\n"
    "  7  port           TCP port of the operator console\n"
    "  8  real | bogus   instrument data, or a canned test record ten times a second\n"
    "  9  bytes          size limit of one data file, at least 280 (one record)\n"
    "  10 start | wait   log from the first moment, or wait for the console's start\n"
    "\n"
    "Environment:\n"
    "  LOGGER_LABJACK_ADDRESS       dotted IPv4 address of the LabJack UE9 (else built in)\n"
    "  LOGGER_PTO_ADDRESS           dotted IPv4 address of the PTO controller box (else built in)\n"
    "  LOGGER_CONSOLE_IDLE_SECONDS  a shorter idle time of a console session, for tests\n"
    "  NOTIFY_SOCKET, WATCHDOG_USEC, WATCHDOG_PID\n"
    "                               set by the service manager: readiness, status, watchdog\n"
    "  JOURNAL_STREAM               set by the service manager: lines on standard error\n"
    "                               carry the journal's priorities\n"
    "\n"
    "Signals:\n"
    "  SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2\n"
    "           write every queued record, close the data file and end\n"
    "  SIGHUP   ignored: logging goes on\n"
    "  SIGPIPE  ignored\n"
    "\n"
    "Exit status: 0 after a confirmed shutdown on the console; 143 after SIGTERM\n"
    "under a service manager (NOTIFY_SOCKET set); 1 after any other signal or failure.\n";

// The program's name as it was called, without its directory.
string programName(const char* argv0) {
    // A null argv0 falls back to "logger". For "/usr/bin/logger" the last slash is at 8, so the
    // name is the text from 9 on, "logger"; with no slash the whole text is kept.
    const string path = argv0 == nullptr ? "logger" : argv0;
    return path.substr(path.rfind('/') == string::npos ? 0 : path.rfind('/') + 1);
}

bool pathExists(const char* path) {
    // Any failure of stat counts as absent, so a path the process may not search is rejected like
    // a missing one; a directory or a device both pass.
    struct stat status;
    return stat(path, &status) == 0;
}

// Splits like strtok: delimiters before a part are skipped, and the scan goes
// on after the one delimiter that ended the part.
bool nextPart(const string& text, size_t& position, const char* delimiters, string& part) {
    const size_t begin = text.find_first_not_of(delimiters, position);
    if (begin == string::npos) {
        position = text.size();
        return false;
    }
    const size_t end = text.find_first_of(delimiters, begin);
    part = text.substr(begin, end == string::npos ? string::npos : end - begin);
    position = end == string::npos ? text.size() : end + 1;
    return true;
}

bool isDottedAddress(const string& address) {
    size_t position = 0;
    // The first three parts end at a dot and the fourth at a space or the end of the text; each
    // must read as a decimal number no larger than 255.
    for (int k = 0; k < 4; ++k) {
        string part;
        unsigned int value = 0;
        if (!nextPart(address, position, k < 3 ? "." : " ", part)) return false;
        if (!from_string<unsigned int>(value, part, std::dec) || value > 255) return false;
    }
    return true;
}

// Exact, case-sensitive match against either word; on a mismatch value is left as it was.
bool parseWord(const char* argument, const char* yes, const char* no, bool& value) {
    const string word(argument);
    if (word != yes && word != no) return false;
    value = word == yes;
    return true;
}

// Leaves accepted false and the settings at their defaults.
CommandLineOutcome rejected(const char* message) {
    CommandLineOutcome outcome;
    outcome.message = message;
    return outcome;
}

}  // namespace

CommandLineOutcome ParseCommandLine(int argc, const char* const* argv) {
    // argc counts the program's name, so ten arguments make eleven; a lone --help that reaches
    // here gets the usage text.
    if (argc != 11) return rejected(UsageText);
    CommandLineOutcome outcome;
    CommandLineSettings& s = outcome.settings;
    if (!parseWord(argv[1], "buoy", "plate", s.logBuoyData))
        return rejected("Usage: logger can only behave as 'buoy' or 'plate'");
    // The three paths are only checked for existence before they are copied; nothing is opened.
    if (!pathExists(argv[2]))
        return rejected("Usage: Path to NAV440-AHRS does not exist or the NAV440 is not connected");
    s.pathToAHRS = argv[2];
    if (!pathExists(argv[3]))
        return rejected("Usage: Path to NAV440-GPS does not exist or the NAV440 is not connected");
    s.pathToGPS = argv[3];
    if (!pathExists(argv[4])) return rejected("Usage: Log Directory does not exist");
    s.pathToLog = argv[4];
    if (!isDottedAddress(argv[5])) return rejected("Argument 5 is not a valid IP Address.");
    s.broadcast_IP_Address = argv[5];
    // from_string rejects a minus sign and anything above 65535, and ignores text after the
    // digits, so "80x" reads as 80; 0 passes.
    if (!from_string<unsigned short>(s.broadcastPort, argv[6], std::dec))
        return rejected("Argument 6 is not a valid IP port number.");
    if (!from_string<unsigned short>(s.userInterfacePort, argv[7], std::dec))
        return rejected("Argument 7 is not a valid IP port number.");
    if (!parseWord(argv[8], "real", "bogus", s.realData))
        return rejected("Usage: logger can only log 'real' or 'bogus' data");
    // A limit below one record would stop the logger at its first record.
    if (!from_string<unsigned int>(s.logFileSize, argv[9], std::dec) || s.logFileSize < sizeof(LogEntryRep))
        return rejected("Argument 9 is not a valid log file size.");
    if (!parseWord(argv[10], "start", "wait", s.logOnStart)) return rejected("Usage: logger can 'start' or 'wait'");
    // Set only once every argument has passed, so a rejected outcome never carries half-checked
    // settings as accepted.
    outcome.accepted = true;
    return outcome;
}

void ParseCommandLineArguments(int argc, char** argv, bool& logBuoyData, string& pathToAHRS, string& pathToGPS,
                               string& pathToLog, string& broadcast_IP_Address, uint16_t& broadcastPort,
                               uint16_t& userInterfacePort, bool& realData, uint32_t& logFileSize, bool& logOnStart) {
    // Only a single argument counts; --help among other arguments reaches ParseCommandLine and is
    // rejected with the usage text.
    if (argc == 2 && (string(argv[1]) == "--help" || string(argv[1]) == "--version")) {
        if (string(argv[1]) == "--help")
            std::cout << UsageText << "\n" << HelpText;
        else
            std::cout << programName(argv[0]) << " " << LOGGER_VERSION << "\n";
        EndProcess(0);
    }
    const CommandLineOutcome outcome = ParseCommandLine(argc, argv);
    if (!outcome.accepted) {
        // The process ends right after, so no output is touched on a rejection.
        Report(Priority::Error, outcome.message);
        EndProcess(1);
    }
    const CommandLineSettings& s = outcome.settings;
    // Each output is written only after the whole line was accepted.
    logBuoyData = s.logBuoyData;
    pathToAHRS = s.pathToAHRS;
    pathToGPS = s.pathToGPS;
    pathToLog = s.pathToLog;
    broadcast_IP_Address = s.broadcast_IP_Address;
    broadcastPort = s.broadcastPort;
    userInterfacePort = s.userInterfacePort;
    realData = s.realData;
    logFileSize = s.logFileSize;
    logOnStart = s.logOnStart;
}
