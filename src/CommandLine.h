#ifndef LOGGER_COMMANDLINE_H
#define LOGGER_COMMANDLINE_H

#include <cstdint>
#include <ios>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

// Reads one value of type T from the start of s after the manipulator f;
// leading white space is skipped and text after the number ignored. A number
// that does not fit T fails.
template <class T>
bool from_string(T& t, const std::string& s, std::ios_base& (*f)(std::ios_base&)) {
    static_assert(!std::is_unsigned<T>::value || sizeof(T) < sizeof(long long), "checked through a wider signed type");
    std::istringstream input(s);
    if (!std::is_unsigned<T>::value) return !(input >> f >> t).fail();
    // A stream takes a minus sign for an unsigned type and wraps the value
    // round, so "-1" would be port 65535; read it signed and check the range.
    long long value = 0;
    if ((input >> f >> value).fail() || value < 0) return false;
    if (static_cast<unsigned long long>(value) > std::numeric_limits<T>::max()) return false;
    t = static_cast<T>(value);
    return true;
}

// What the ten arguments set.
struct CommandLineSettings {
    bool logBuoyData = false;
    std::string pathToAHRS;
    std::string pathToGPS;
    std::string pathToLog;
    std::string broadcast_IP_Address;
    uint16_t broadcastPort = 0;
    uint16_t userInterfacePort = 0;
    bool realData = false;
    uint32_t logFileSize = 0;
    bool logOnStart = false;
};

// The settings of an accepted command line, or the message (one or more
// lines, without the last end of line) that rejects it.
struct CommandLineOutcome {
    bool accepted = false;
    CommandLineSettings settings;
    std::string message;
};

// Checks the arguments in order and stops at the first bad one. Touches
// nothing but the file system's status of the three paths.
CommandLineOutcome ParseCommandLine(int argc, const char* const* argv);

// Fills every output, or prints the message on standard error and ends the
// process with status 1. A lone --help or --version prints the help or the
// version on standard output and ends the process with status 0.
void ParseCommandLineArguments(int argc, char** argv, bool& logBuoyData, std::string& pathToAHRS,
                               std::string& pathToGPS, std::string& pathToLog, std::string& broadcast_IP_Address,
                               uint16_t& broadcastPort, uint16_t& userInterfacePort, bool& realData,
                               uint32_t& logFileSize, bool& logOnStart);

#endif
