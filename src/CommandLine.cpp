#include "CommandLine.h"

#include <sys/stat.h>


#include "JournalPriority.h"
#include "Messages.h"
#include "ProcessExit.h"

using std::string;

namespace {

const char* const UsageText =
    "Usage: logger [ buoy | plate ] <Path to NAV440-AHRS> <Path to NAV440-GPS> <Path to log sub-directory>\n"
    "       <Broadcast IP Address> <Broadcast IP Port #> <UI Port #>\n"
    "       [ real | bogus] <Log File Size in Bytes> [ start | command ]";

bool pathExists(const char* path) {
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
    for (int k = 0; k < 4; ++k) {
        string part;
        unsigned int value = 0;
        if (!nextPart(address, position, k < 3 ? "." : " ", part)) return false;
        if (!from_string<unsigned int>(value, part, std::dec) || value > 255) return false;
    }
    return true;
}

bool parseWord(const char* argument, const char* yes, const char* no, bool& value) {
    const string word(argument);
    if (word != yes && word != no) return false;
    value = word == yes;
    return true;
}

CommandLineOutcome rejected(const char* message) {
    CommandLineOutcome outcome;
    outcome.message = message;
    return outcome;
}

}  // namespace

CommandLineOutcome ParseCommandLine(int argc, const char* const* argv) {
    if (argc != 11) return rejected(UsageText);
    CommandLineOutcome outcome;
    CommandLineSettings& s = outcome.settings;
    if (!parseWord(argv[1], "buoy", "plate", s.logBuoyData))
        return rejected("Usage: logger can only behave as 'buoy' or 'plate'");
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
    outcome.accepted = true;
    return outcome;
}

void ParseCommandLineArguments(int argc, char** argv, bool& logBuoyData, string& pathToAHRS, string& pathToGPS,
                               string& pathToLog, string& broadcast_IP_Address, uint16_t& broadcastPort,
                               uint16_t& userInterfacePort, bool& realData, uint32_t& logFileSize, bool& logOnStart) {
    const CommandLineOutcome outcome = ParseCommandLine(argc, argv);
    if (!outcome.accepted) {
        Report(Priority::Error, outcome.message);
        EndProcess(1);
    }
    const CommandLineSettings& s = outcome.settings;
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
