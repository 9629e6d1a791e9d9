// The logger process: command line, start-up and shutdown of the workers.

#include <sys/stat.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "AcquisitionThread.h"
#include "BroadcastThread.h"
#include "EmergencyExit.h"
#include "ExceptionHandler.h"
#include "LabjackThread.h"
#include "ProcessExit.h"
#include "SignalExceptions.h"
#include "SignalSupervisor.h"
#include "SignalTranslator.h"
#include "UserInterfaceThread.h"

#ifdef LOGGER_TEST_FAULTS
#include "TestFaults.h"
#endif

using std::string;

// Installed before main runs, in this order.
SignalTranslator<SegmentationFault> SegmentationFaultTranslator;
SignalTranslator<FloatingPointException> FloatingPointExceptionTranslator;
SignalTranslator<BusError> BusErrorTranslator;
SignalTranslator<TerminalInterrupt> TerminalInterruptTranslator;
SignalTranslator<TerminationRequest> TerminationRequestTranslator;
ExceptionHandler anExceptionHandler;

template <class T>
bool from_string(T& t, const string& s, std::ios_base& (*f)(std::ios_base&)) {
    std::istringstream input(s);
    return !(input >> f >> t).fail();
}

namespace {

[[noreturn]] void rejectArgument(const char* message) {
    std::cerr << message << std::endl;
    EndProcess(1);
}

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

}  // namespace

void ParseCommandLineArguments(int argc, char** argv, bool& logBuoyData, string& pathToAHRS, string& pathToGPS,
                               string& pathToLog, string& broadcast_IP_Address, uint16_t& broadcastPort,
                               uint16_t& userInterfacePort, bool& realData, uint32_t& logFileSize, bool& logOnStart) {
    if (argc != 11) {
        std::cerr << "Usage: logger [ buoy | plate ] <Path to NAV440-AHRS> <Path to NAV440-GPS> "
                     "<Path to log sub-directory>\n"
                     "       <Broadcast IP Address> <Broadcast IP Port #> <UI Port #>\n"
                     "       [ real | bogus] <Log File Size in Bytes> [ start | command ]"
                  << std::endl;
        EndProcess(1);
    }
    if (!parseWord(argv[1], "buoy", "plate", logBuoyData))
        rejectArgument("Usage: logger can only behave as 'buoy' or 'plate'");
    if (!pathExists(argv[2]))
        rejectArgument("Usage: Path to NAV440-AHRS does not exist or the NAV440 is not connected");
    pathToAHRS = argv[2];
    if (!pathExists(argv[3]))
        rejectArgument("Usage: Path to NAV440-GPS does not exist or the NAV440 is not connected");
    pathToGPS = argv[3];
    if (!pathExists(argv[4])) rejectArgument("Usage: Log Directory does not exist");
    pathToLog = argv[4];
    if (!isDottedAddress(argv[5])) rejectArgument("Argument 5 is not a valid IP Address.");
    broadcast_IP_Address = argv[5];
    if (!from_string<unsigned short>(broadcastPort, argv[6], std::dec))
        rejectArgument("Argument 6 is not a valid IP port number.");
    if (!from_string<unsigned short>(userInterfacePort, argv[7], std::dec))
        rejectArgument("Argument 7 is not a valid IP port number.");
    if (!parseWord(argv[8], "real", "bogus", realData))
        rejectArgument("Usage: logger can only log 'real' or 'bogus' data");
    if (!from_string<unsigned int>(logFileSize, argv[9], std::dec))
        rejectArgument("Argument 9 is not a valid log file size.");
    if (!parseWord(argv[10], "start", "wait", logOnStart)) rejectArgument("Usage: logger can 'start' or 'wait'");
}

namespace {

// The one emergency path of main: the exception's lines on standard error,
// then every queued record into the data file, then exit status 1. Signals
// meant for main arrive here from the signal supervisor.
[[noreturn]] void takeEmergencyPath(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const SegmentationFault&) {
        EmergencyExit::Take("Segmentation Fault");
    } catch (const FloatingPointException&) {
        EmergencyExit::Take("Floating Point Exception");
    } catch (const BusError&) {
        EmergencyExit::Take("Bus Error");
    } catch (const TerminalInterrupt&) {
        EmergencyExit::Take("\nControl-C? I'm afraid I can't do that Orvel\n"
                            "I think you know what the problem is just as well as I do");
    } catch (const TerminationRequest&) {
        EmergencyExit::Take("Stopped by SIGTERM: closing the data file");
    } catch (...) {
        EmergencyExit::Take("Unknown Exception");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool logBuoyData = false;
    static string pathToAHRS, pathToGPS, pathToLogSubdirectory, broadcast_IP_Address;
    uint16_t broadcastPort = 0, userInterfacePort = 0;
    bool realData = false, logOnStart = false;
    uint32_t logFileSize = 0;
    ParseCommandLineArguments(argc, argv, logBuoyData, pathToAHRS, pathToGPS, pathToLogSubdirectory,
                              broadcast_IP_Address, broadcastPort, userInterfacePort, realData, logFileSize,
                              logOnStart);

    // The workers live until the process ends: stopped workers may still be
    // winding down when main returns, so their objects are never destroyed.
    static LabjackThread& hotel = *new LabjackThread(logBuoyData);
    static BroadcastThread& XERF = *new BroadcastThread(broadcast_IP_Address.c_str(), broadcastPort,
                                                 pathToLogSubdirectory.c_str(), logFileSize, logBuoyData);
    static AcquisitionThread& collector =
        *new AcquisitionThread(XERF, hotel, logBuoyData, pathToAHRS.c_str(), realData);
    static UserInterfaceThread& userInterface = *new UserInterfaceThread(
        userInterfacePort, collector, XERF, hotel, logBuoyData, logOnStart, realData, pathToGPS.c_str());
    EmergencyExit::Arm(collector, XERF);

    try {
        SignalSupervisor::Start(takeEmergencyPath);
        std::cout << "Velmora Logger Up" << std::endl;
        std::cout << "Version -0.1 of " << __DATE__ << " " << __TIME__ << std::endl;

        hotel.Start(nullptr);
        collector.Start(nullptr);
        XERF.Start(nullptr);
        userInterface.Start(nullptr);
#ifdef LOGGER_TEST_FAULTS
        ProvokeTestFault();
#endif

        userInterface.Wait();
        XERF.Wait();

        collector.Stop();
        hotel.Stop();

        std::cout << "That's All Folks" << std::endl;
    } catch (...) {
        takeEmergencyPath(std::current_exception());
    }
    return 0;
}
