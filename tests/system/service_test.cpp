// The logger under a service manager, without one: a test stands in for
// the manager's notify socket and reads what the logger tells it.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleClient.h"
#include "LoggerProcess.h"
#include "Pattern.h"
#include "TempDir.h"

namespace {

typedef std::chrono::steady_clock Clock;

// One notify message: each datagram holds one or more "NAME=value" lines.
struct Message {
    Clock::time_point when;
    std::string text;
    bool Is(const std::string& prefix) const {
        size_t begin = 0;
        while (begin <= text.size()) {
            size_t end = text.find('\n', begin);
            if (end == std::string::npos) end = text.size();
            if (text.compare(begin, prefix.size(), prefix) == 0) return true;
            begin = end + 1;
        }
        return false;
    }
};

// The manager's end of the protocol: a bound unix datagram socket whose name
// goes into NOTIFY_SOCKET, a path or an abstract name ("@...").
class NotifySocket {
public:
    explicit NotifySocket(const std::string& name) : _name(name) {
        _socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') address.sun_path[0] = '\0';
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '@' ? 0 : 1));
        if (_socket < 0 || bind(_socket, reinterpret_cast<sockaddr*>(&address), length) != 0)
            throw std::runtime_error("cannot bind the notify socket " + name);
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~NotifySocket() {
        close(_socket);
        unsetenv("NOTIFY_SOCKET");
    }

    // Everything that arrives within seconds, or until a message holds until.
    std::vector<Message> Collect(double seconds, const std::string& until = "") {
        std::vector<Message> got;
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
        for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
            pollfd ready = {_socket, POLLIN, 0};
            const int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            if (poll(&ready, 1, wait + 1) <= 0) continue;
            char buffer[4096];
            const ssize_t count = recv(_socket, buffer, sizeof buffer, 0);
            if (count < 0) continue;
            got.push_back({Clock::now(), std::string(buffer, static_cast<size_t>(count))});
            if (!until.empty() && got.back().text.find(until) != std::string::npos) break;
        }
        return got;
    }

private:
    std::string _name;
    int _socket;
};

std::vector<Clock::time_point> pingTimes(const std::vector<Message>& messages) {
    std::vector<Clock::time_point> times;
    for (const Message& m : messages)
        if (m.Is("WATCHDOG=1")) times.push_back(m.when);
    return times;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The watchdog interval the tests ask for: pings every second, which leaves
// a loaded machine or an emulator plenty of room before the interval ends.
const char* const WatchdogUsec = "2000000";

LoggerOptions loggingFromTheStart(const std::string& binary = LOGGER_BINARY) {
    LoggerOptions options;
    options.binary = binary;
    options.logOnStart = true;
    return options;
}

// The manager's socket, and how the logger is ended: by the manager's
// SIGTERM (status 143, 128 + SIGTERM, which the unit counts as a planned
// stop) or by a confirmed shutdown on the console (status 0).
struct Run {
    bool abstractSocket;
    bool consoleShutdown;
};

class ServiceNotify : public testing::TestWithParam<Run> {};

// On the buoy with its simulated devices: READY once the workers run,
// status lines, pings at half the interval, and STOPPING with the status
// "stopping" at the end; no ping or other status after that.
TEST_P(ServiceNotify, TellsReadyStatusPingsAndStopping) {
    TempDir dir;
    const bool abstract = GetParam().abstractSocket;
    NotifySocket manager(abstract ? "@logger-notify-test-" + std::to_string(getpid()) : dir / "notify");
    setenv("WATCHDOG_USEC", WatchdogUsec, 1);
    LoggerProcess logger(LoggerMode::Buoy, loggingFromTheStart());

    const std::vector<Message> running = manager.Collect(8);
    ASSERT_FALSE(running.empty()) << logger.Child().Stderr();
    EXPECT_TRUE(running.front().Is("READY=1")) << running.front().text;

    std::vector<std::string> statuses;
    for (const Message& m : running)
        if (m.Is("STATUS=")) statuses.push_back(m.text.substr(m.text.find("STATUS=")));
    ASSERT_GE(statuses.size(), 3u);
    const std::string& last = statuses.back();
    EXPECT_NE(last.find("STATUS=logging, "), std::string::npos) << last;
    EXPECT_NE(last.find(" records/s, run 00000 file 000000; NAV440 not read (bogus data); control loop "),
              std::string::npos)
        << last;
    EXPECT_EQ(last.find("NO PROGRESS"), std::string::npos) << last;

    // Never late for the manager, and not a flood either: about one ping a
    // second over these 8 s.
    const std::vector<Clock::time_point> pings = pingTimes(running);
    ASSERT_GE(pings.size(), 5u);
    EXPECT_LE(pings.size(), 12u);
    for (size_t k = 1; k < pings.size(); ++k) EXPECT_LT(seconds(pings[k] - pings[k - 1]), 1.9);

    if (GetParam().consoleShutdown) {
        ConsoleClient console(logger.ConsolePort());
        console.Send("shutdown\r\n");
        console.ReadUntil("Are you sure? ");
        console.Send("yes\r\n");
    } else {
        logger.Child().Signal(SIGTERM);
    }
    const std::vector<Message> ending = manager.Collect(20, "STOPPING=1");
    ASSERT_FALSE(ending.empty());
    EXPECT_TRUE(ending.back().Is("STOPPING=1"));
    EXPECT_TRUE(ending.back().Is("STATUS=stopping")) << ending.back().text;
    EXPECT_EQ(logger.Child().Wait(20), GetParam().consoleShutdown ? 0 : 128 + SIGTERM) << logger.Child().Stderr();
    EXPECT_TRUE(manager.Collect(0.5).empty()) << "nothing after STOPPING=1";
}

INSTANTIATE_TEST_SUITE_P(Socket, ServiceNotify, testing::Values(Run{false, false}, Run{true, true}),
                         [](const testing::TestParamInfo<Run>& info) {
                             return info.param.abstractSocket ? std::string("AbstractConsoleShutdown")
                                                              : std::string("PathSigterm");
                         });

// A stop from the console is the operator's choice: the watchdog is still
// pinged, and the status line names who stopped logging and when, until a
// start.
TEST(ServiceStatus, NamesTheConsoleClientThatStoppedLogging) {
    TempDir dir;
    NotifySocket manager(dir / "notify");
    setenv("WATCHDOG_USEC", WatchdogUsec, 1);
    LoggerProcess logger(LoggerMode::Plate, loggingFromTheStart());
    ASSERT_FALSE(manager.Collect(8, "READY=1").empty()) << logger.Child().Stderr();
    ConsoleClient console(logger.ConsolePort());
    console.Send("stop\r\n");
    console.ReadUntil(console.Prompt());

    std::vector<Message> stopped = manager.Collect(10, "STATUS=logging stopped");
    ASSERT_FALSE(stopped.empty());
    const std::string& line = stopped.back().text;
    EXPECT_TRUE(Pattern("STATUS=logging stopped by console client 127\\.0\\.0\\.1:[0-9]+ "
                        "at 20[0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] UTC, ")
                    .FoundIn(line))
        << line;
    EXPECT_FALSE(pingTimes(manager.Collect(3)).empty()) << "the watchdog is still pinged";

    console.Send("start\r\n");
    console.ReadUntil(console.Prompt());
    const std::vector<Message> again = manager.Collect(10, "STATUS=logging, ");
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(again.back().Is("STATUS=logging, ")) << again.back().text;
    logger.Child().Signal(SIGTERM);
    EXPECT_EQ(logger.Child().Wait(20), 143);  // a planned stop under the service manager
}

struct Hang {
    const char* worker;
    const char* name;  // as the logger calls it
};

void PrintTo(const Hang& h, std::ostream* os) { *os << h.worker; }

class HungWorker : public testing::TestWithParam<Hang> {};

// A worker that stops for good stops the pings, with a line naming it on
// standard error and in the status; the other workers go on.
TEST_P(HungWorker, StopsTheWatchdogPings) {
    NotifySocket manager("@logger-notify-hang-" + std::to_string(getpid()));
    setenv("WATCHDOG_USEC", WatchdogUsec, 1);
    setenv("LOGGER_TEST_HANG", GetParam().worker, 1);
    LoggerProcess logger(LoggerMode::Plate, loggingFromTheStart(LOGGER_FAULTY_BINARY));

    const std::vector<Message> untilNamed = manager.Collect(60, std::string("NO PROGRESS: ") + GetParam().name);
    ASSERT_FALSE(untilNamed.empty());
    ASSERT_NE(untilNamed.back().text.find("STATUS="), std::string::npos) << "a status line names the hung worker";
    EXPECT_FALSE(pingTimes(untilNamed).empty()) << "pings while every worker turned";
    EXPECT_TRUE(pingTimes(manager.Collect(3)).empty()) << "no ping once a worker hangs";
    EXPECT_NE(logger.Child().Stderr().find(std::string("Service watch: the ") + GetParam().name +
                                           " has made no progress for 5 s; watchdog pings stopped\n"),
              std::string::npos)
        << logger.Child().Stderr();
    unsetenv("LOGGER_TEST_HANG");
}

INSTANTIATE_TEST_SUITE_P(Workers, HungWorker,
                         testing::Values(Hang{"control", "control loop"}, Hang{"sampling", "sampling loop"},
                                         Hang{"recording", "recording thread"}),
                         [](const testing::TestParamInfo<Hang>& info) { return std::string(info.param.worker); });

// The devices' addresses come from the environment: with the simulators on
// another loopback address the logger reaches them there.
TEST(DeviceAddress, FromTheEnvironment) {
    setenv("LOGGER_LABJACK_ADDRESS", "127.0.0.2", 1);
    setenv("LOGGER_PTO_ADDRESS", "127.0.0.3", 1);
    LoggerOptions options = loggingFromTheStart();
    options.ue9simOptions = {"--address", "127.0.0.2"};
    options.ptosimOptions = {"--address", "127.0.0.3"};
    LoggerProcess logger(LoggerMode::Buoy, options);
    EXPECT_TRUE(logger.LabJack().WaitForTrace("feedback", 5, 30)) << logger.Child().Stderr();
    EXPECT_TRUE(logger.Broadcasts().Receive(30).has_value()) << logger.Child().Stderr();
    EXPECT_TRUE(logger.Child().Running()) << logger.Child().Stderr();
    unsetenv("LOGGER_LABJACK_ADDRESS");
    unsetenv("LOGGER_PTO_ADDRESS");
}

class BadDeviceAddress : public testing::TestWithParam<std::pair<const char*, const char*>> {};

// Anything but four decimal numbers is refused before the banner, naming
// the variable: host names are never looked up.
TEST_P(BadDeviceAddress, IsRefusedAtStart) {
    setenv(GetParam().first, GetParam().second, 1);
    std::string out, err;
    TempDir data;
    const int status = Process::Run({LOGGER_BINARY, "plate", "/dev/null", "/dev/null", data.Path(), "127.0.0.1",
                                     "5555", "2000", "bogus", "28000", "wait"},
                                    20, &out, &err);
    unsetenv(GetParam().first);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, std::string(GetParam().first) + "='" + GetParam().second +
                       "' is not a dotted IPv4 address such as 192.168.1.10\n");
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadDeviceAddress,
    testing::Values(std::make_pair("LOGGER_LABJACK_ADDRESS", "labjack.local"),
                    std::make_pair("LOGGER_LABJACK_ADDRESS", ""), std::make_pair("LOGGER_PTO_ADDRESS", "10.1.2.256"),
                    std::make_pair("LOGGER_PTO_ADDRESS", "10.1.2"), std::make_pair("LOGGER_PTO_ADDRESS", " 10.1.2.3"),
                    std::make_pair("LOGGER_PTO_ADDRESS", "::1")));

// Standard error as the journal's stream: each line carries the priority
// the journal reads (a planned stop and an ignored hang-up at notice, a
// refused start at error). Where $JOURNAL_STREAM names another file, the
// lines stay as they are.
class JournalStream : public testing::TestWithParam<bool> {};

// Whether a data file below dir holds a record: the workers, and with them
// the signal supervisor, run.
bool holdsRecords(const std::string& dir) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error))
        if (entry.path().filename().string().rfind('D', 0) == 0 && entry.is_regular_file(error) &&
            entry.file_size(error) >= 280)
            return true;
    return false;
}

std::vector<std::string> throughShell(bool streamIsStandardError, const std::vector<std::string>& command) {
    // The shell finds descriptor 2's device and inode as the service
    // manager would have written them.
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        streamIsStandardError ? "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$0\" \"$@\""
                              : "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/1) exec \"$0\" \"$@\""};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

TEST_P(JournalStream, LinesCarryTheirPriorityOnlyWhereTheJournalReads) {
    const bool journal = GetParam();
    const std::string notice = journal ? "<5>" : "";
    TempDir data;
    Process logger(throughShell(journal, {LOGGER_BINARY, "plate", "/dev/null", "/dev/null", data.Path(), "127.0.0.1",
                                          "5555", "2000", "bogus", "28000", "start"}));
    ASSERT_TRUE(logger.WaitForOutput("Velmora Logger Up", 30)) << logger.Stderr();
    for (int k = 0; k < 300 && !holdsRecords(data.Path()); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(holdsRecords(data.Path())) << logger.Stderr();
    logger.Signal(SIGHUP);
    ASSERT_TRUE(logger.WaitForOutput("SIGHUP ignored", 30, true)) << logger.Stderr();
    logger.Signal(SIGTERM);
    EXPECT_EQ(logger.Wait(30), 1) << "no service manager: the failure status";
    EXPECT_EQ(logger.Stderr(), notice + "SIGHUP ignored: logging goes on\n" + notice +
                                   "Stopped by SIGTERM: closing the data file\n");

    setenv("LOGGER_PTO_ADDRESS", "pto.local", 1);
    Process refused(throughShell(journal, {LOGGER_BINARY, "plate", "/dev/null", "/dev/null", data.Path(),
                                           "127.0.0.1", "5555", "2000", "bogus", "28000", "start"}));
    unsetenv("LOGGER_PTO_ADDRESS");
    EXPECT_EQ(refused.Wait(30), 1);
    EXPECT_EQ(refused.Stderr(), std::string(journal ? "<3>" : "") +
                                    "LOGGER_PTO_ADDRESS='pto.local' is not a dotted IPv4 address such as 192.168.1.10\n");
}

INSTANTIATE_TEST_SUITE_P(Stream, JournalStream, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("IsStandardError") : std::string("NamesAnotherFile");
});

}  // namespace
