#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Emulation.h"
#include "LoggerProcess.h"
#include "RecordReader.h"

namespace {

const std::string InterruptLines =
    "\nControl-C? I'm afraid I can't do that Orvel\nI think you know what the problem is just as well as I do\n";

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Logging canned records from the start, so there is something to lose.
LoggerOptions loggingFromTheStart(const std::string& binary = LOGGER_BINARY) {
    LoggerOptions options;
    options.binary = binary;
    options.logOnStart = true;
    return options;
}

// Every queued record reached the data file, whole and without a gap, and
// the data directory was closed.
void expectClosedWithEveryRecord(const std::string& dataDirectory, size_t atLeast) {
    RecordReader reader(dataDirectory);
    const std::vector<LogEntryRep> records = reader.ReadAll();
    EXPECT_GE(records.size(), atLeast);
    for (size_t k = 0; k < records.size(); ++k)
        ASSERT_EQ(static_cast<unsigned long long>(records[k].sequenceNumber), k);
    EXPECT_FALSE(reader.Exists(".Log_active"));
    EXPECT_TRUE(endsWith(reader.Text(".Log_comments"), ": End of Logging\n"));
}

// Standard error without the lines a user-mode emulator adds when the
// process it runs dies of a signal (the 32-bit builds run under qemu here).
std::string withoutEmulatorLines(const std::string& text) {
    std::string kept;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(begin, 6, "qemu: ") != 0) kept += text.substr(begin, end - begin);
        begin = end;
    }
    return kept;
}

class StopSignal : public testing::TestWithParam<std::pair<int, std::string>> {};

// The interrupt key and a service manager's stop end the logger in order:
// their lines, every record in the data file, status 1.
TEST_P(StopSignal, EndsTheLoggerWithEveryRecordStored) {
    LoggerProcess logger(LoggerMode::Plate, loggingFromTheStart());
    // Ten records broadcast: they are queued, most of them not yet on disk.
    size_t broadcast = 0;
    while (broadcast < 10 && logger.Broadcasts().Receive(30)) ++broadcast;
    ASSERT_EQ(broadcast, 10u);
    logger.Child().Signal(GetParam().first);
    EXPECT_EQ(logger.Child().Wait(20), 1);
    EXPECT_TRUE(endsWith(logger.Child().Stderr(), GetParam().second)) << logger.Child().Stderr();
    expectClosedWithEveryRecord(logger.DataDirectory(), broadcast);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         testing::Values(std::make_pair(SIGINT, InterruptLines),
                                         std::make_pair(SIGTERM, std::string("Stopped by SIGTERM: closing the data file\n")),
                                         std::make_pair(SIGQUIT, std::string("Stopped by SIGQUIT: closing the data file\n")),
                                         std::make_pair(SIGUSR1, std::string("Stopped by SIGUSR1: closing the data file\n")),
                                         std::make_pair(SIGUSR2, std::string("Stopped by SIGUSR2: closing the data file\n"))),
                         [](const testing::TestParamInfo<std::pair<int, std::string>>& info) {
                             const std::string text = info.param.second;
                             return info.param.first == SIGINT ? std::string("Interrupt")
                                                               : text.substr(text.find("SIG"), text.find(':') - text.find("SIG"));
                         });

// Whether signal is blocked in the thread whose /proc status file this is.
bool blocks(const std::filesystem::path& status, int signal) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigBlk:", 0) == 0) return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal - 1)) & 1U;
    ADD_FAILURE() << "no SigBlk line in " << status;
    return true;
}

// Requests from outside are taken by one thread, the one that waits for
// them: every other thread blocks them, so none lands in a thread that is
// just being made (the thread sanitizer's runtime was seen to lose such a
// SIGTERM).
TEST(SignalMask, StopRequestsAreTakenByOneThread) {
    if (UnderEmulation()) GTEST_SKIP() << "an emulator's threads do not carry the program's signal masks";
    LoggerProcess logger(LoggerMode::Plate, loggingFromTheStart());
    ASSERT_TRUE(logger.Broadcasts().Receive(30)) << logger.Child().Stderr();
    std::vector<std::filesystem::path> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(logger.Child().Pid()) + "/task"))
        threads.push_back(task.path() / "status");
    EXPECT_GE(threads.size(), 5u) << "main, the supervisor and the workers";
    const auto taking = [&threads](int signal) {
        return std::count_if(threads.begin(), threads.end(), [signal](const auto& t) { return !blocks(t, signal); });
    };
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGHUP})
        EXPECT_EQ(taking(signal), 1) << "threads that take signal " << signal;
    // A fault stays with the thread that makes it (the thread sanitizer's
    // own thread, if there is one, blocks everything).
    EXPECT_GE(taking(SIGSEGV), static_cast<long>(threads.size()) - 1);
}

struct Fault {
    const char* name;
    int status;
    const char* lastError;  // the line main prints; none for a worker's fault
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class FatalFault : public testing::TestWithParam<Fault> {};

// A fault prints the back-trace of the faulting thread; in main it takes
// the emergency path, in a worker the process ends abnormally.
TEST_P(FatalFault, PrintsTheBackTraceAndEndsAsItShould) {
    setenv("LOGGER_TEST_FAULT", GetParam().name, 1);
    LoggerProcess logger(LoggerMode::Plate, loggingFromTheStart(LOGGER_FAULTY_BINARY));
    EXPECT_EQ(logger.Child().Wait(20), GetParam().status);

    const std::string out = logger.Child().Stdout();
    const size_t start = out.find("*** Start of stack back trace ***\n");
    const size_t end = out.find("*** End of stack back trace ***\n");
    ASSERT_NE(start, std::string::npos) << out;
    ASSERT_NE(end, std::string::npos) << out;
    size_t frames = 0;
    for (size_t k = start; k < end; ++k) frames += out[k] == '\n' ? 1 : 0;
    EXPECT_GE(frames, 2u);
    EXPECT_LE(frames, 63u);

    const std::string err = logger.Child().Stderr();
    if (GetParam().lastError[0] != '\0') {
        EXPECT_TRUE(endsWith(err, std::string(GetParam().lastError) + "\n")) << err;
        expectClosedWithEveryRecord(logger.DataDirectory(), 2);
    } else {
        EXPECT_EQ(withoutEmulatorLines(err), "") << "an abnormal end prints nothing more";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FatalFault,
                         testing::Values(Fault{"main-segv", 1, "Segmentation Fault"},
                                         Fault{"main-fpe", 1, "Floating Point Exception"},
                                         Fault{"main-bus", 1, "Bus Error"}, Fault{"worker-segv", 128 + SIGABRT, ""}),
                         [](const testing::TestParamInfo<Fault>& info) {
                             std::string name = info.param.name;
                             name.erase(name.find('-'), 1);
                             return name;
                         });

}  // namespace
