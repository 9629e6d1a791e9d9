// The logger process: command line, start-up and shutdown of the workers.

#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "AcquisitionThread.h"
#include "BroadcastThread.h"
#include "CommandLine.h"
#include "DeviceAddresses.h"
#include "DiskForecast.h"
#include "EmergencyExit.h"
#include "ExceptionHandler.h"
#include "JournalPriority.h"
#include "LabjackThread.h"
#include "ServiceWatch.h"
#include "SignalExceptions.h"
#include "SignalSupervisor.h"
#include "SignalTranslator.h"
#include "UserInterfaceThread.h"

#ifdef LOGGER_TEST_FAULTS
#include "TestFaults.h"
#endif

using std::string;

namespace {

// Installed before main runs, in this order.
SignalTranslator<SegmentationFault> SegmentationFaultTranslator;
SignalTranslator<FloatingPointException> FloatingPointExceptionTranslator;
SignalTranslator<BusError> BusErrorTranslator;
SignalTranslator<TerminalInterrupt> TerminalInterruptTranslator;
SignalTranslator<TerminationRequest> TerminationRequestTranslator;
SignalTranslator<QuitRequest> QuitRequestTranslator;
SignalTranslator<UserSignal1> UserSignal1Translator;
SignalTranslator<UserSignal2> UserSignal2Translator;
ExceptionHandler anExceptionHandler;

// Under a service manager a stop by SIGTERM is the planned stop and ends
// with the shell's status for it, 128 + SIGTERM, which the unit counts as
// success; anywhere else it stays the failure status 1. Set by main before
// any other thread runs.
int sigtermStatus = 1;

// A closed terminal or ssh session must not stop logging, and a write to a
// closed socket is an error the code handles where it happens, not a death.
struct HarmlessSignals {
    HarmlessSignals() {
        static const std::string hangUpLine = WithPriority(Priority::Notice, "SIGHUP ignored: logging goes on\n");
        SignalSupervisor::IgnoreWithLine(SIGHUP, hangUpLine.c_str());
        (void)signal(SIGPIPE, SIG_IGN);
    }
} harmlessSignals;

// The one emergency path of main: the exception's lines on standard error,
// then every queued record into the data file, then exit status 1. Signals
// meant for main arrive here from the signal supervisor.
[[noreturn]] void takeEmergencyPath(std::exception_ptr failure) {
    ServiceWatch::Stopping();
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
                            "I think you know what the problem is just as well as I do",
                            Priority::Notice);
    } catch (const TerminationRequest&) {
        EmergencyExit::Take("Stopped by SIGTERM: closing the data file", Priority::Notice, sigtermStatus);
    } catch (const QuitRequest&) {
        EmergencyExit::Take("Stopped by SIGQUIT: closing the data file", Priority::Notice);
    } catch (const UserSignal1&) {
        EmergencyExit::Take("Stopped by SIGUSR1: closing the data file", Priority::Notice);
    } catch (const UserSignal2&) {
        EmergencyExit::Take("Stopped by SIGUSR2: closing the data file", Priority::Notice);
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
    const std::string badAddress = DeviceAddresses::Load();
    if (!badAddress.empty()) {
        Report(Priority::Error, badAddress);
        return 1;
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
    const char* notifySocket = std::getenv("NOTIFY_SOCKET");
    if (notifySocket != nullptr && *notifySocket != '\0') sigtermStatus = 128 + SIGTERM;
    // The console's port is taken here, once for the whole run and before
    // anything is made in the data directory: a port that cannot be had
    // ends the start, and none can be lost between two sessions.
    std::string consoleFailure;
    static TCP_ServerSocket* const consoleListener =
        UserInterfaceThread::Listen(DeviceAddresses::Console(), userInterfacePort, consoleFailure);
    if (consoleListener == nullptr) {
        Report(Priority::Error, consoleFailure);
        return 1;
    }

    // The workers live until the process ends: stopped workers may still be
    // winding down when main returns, so their objects are never destroyed.
    static LabjackThread& hotel = *new LabjackThread(logBuoyData);
    static BroadcastThread& XERF = *new BroadcastThread(broadcast_IP_Address.c_str(), broadcastPort,
                                                 pathToLogSubdirectory.c_str(), logFileSize, logBuoyData);
    static AcquisitionThread& collector =
        *new AcquisitionThread(XERF, hotel, logBuoyData, pathToAHRS.c_str(), realData);
    static UserInterfaceThread& userInterface =
        *new UserInterfaceThread(userInterfacePort, collector, XERF, hotel, logBuoyData, logOnStart, realData,
                                 pathToGPS.c_str(), consoleListener);
    // The marker, the run number, the run directory and the first data file
    // are had before any worker runs: a start that cannot log says why and
    // ends with status 1, leaving nothing behind.
    try {
        XERF.OpenLog();
    } catch (const std::string& failure) {
        Report(Priority::Error, failure);
        // A disk too full for the first data file says by how much.
        const std::string room = DiskForecast::RoomNote(pathToLogSubdirectory, logFileSize);
        if (!room.empty()) DiskForecast::Warn(room);
        return 1;
    }
    EmergencyExit::Arm([] {
        collector.CloseLog();
        XERF.WaitForEnd();
    });
    static ServiceWatch& watch = *new ServiceWatch(collector, XERF, hotel, logBuoyData, realData);
    watch.ForecastDisk(pathToLogSubdirectory);

    try {
        SignalSupervisor::Start(takeEmergencyPath);
        std::cout << "Velmora Logger Up" << std::endl;
        std::cout << "Version -0.1 of " << __DATE__ << " " << __TIME__ << std::endl;

        hotel.Start(nullptr);
        collector.Start(nullptr);
        XERF.Start(nullptr);
        userInterface.Start(nullptr);
        watch.StartIfManaged();
#ifdef LOGGER_TEST_FAULTS
        ProvokeTestHang(hotel, collector, XERF);
        ProvokeTestFault();
#endif

        userInterface.Wait();
        ServiceWatch::Stopping();
        XERF.Wait();

        collector.Stop();
        hotel.Stop();
        watch.Stop();

        std::cout << "That's All Folks" << std::endl;
    } catch (...) {
        takeEmergencyPath(std::current_exception());
    }
    return 0;
}
