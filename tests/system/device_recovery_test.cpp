// The logger against devices that go away, fall silent or slow down, as at
// sea: each case a real logger with the simulators, judged by its records
// and its lines on standard error.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleClient.h"
#include "Emulation.h"
#include "LoggerProcess.h"
#include "Navsim.h"
#include "RecordReader.h"
#include "TempDir.h"
#include "TimeStamp.h"

namespace {

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double secondsOf(const LogEntryRep& r) { return TimeStamp(r.Epoch).GetDouble(); }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text << '\n';
}

void shutDown(LoggerProcess& logger) {
    ConsoleClient console(logger.ConsolePort());
    console.Send("shutdown\r\n");
    console.ReadUntil("Are you sure? ");
    console.Send("yes\r\n");
    console.ReadToEnd();
    EXPECT_EQ(logger.Child().Wait(30), 0) << logger.Child().Stderr();
}

// The measurements of the box in a record, without the shunt relay.
bool hasPtoData(const LogEntryRep& r) {
    return RecordBytes(r).substr(140, 40) != std::string(40, '\0');
}

void expectContiguous(const std::vector<LogEntryRep>& records) {
    for (size_t k = 0; k < records.size(); ++k)
        ASSERT_EQ(static_cast<unsigned long long>(records[k].sequenceNumber), k) << "record " << k;
}

// CPU time (clock ticks) of each thread of a process so far.
std::map<std::string, long> threadTicks(pid_t pid) {
    std::map<std::string, long> ticks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return ticks;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 2));
        std::string field;
        long utime = 0, stime = 0;
        // Fields 3 .. 13 come before utime (14) and stime (15).
        for (int k = 3; k <= 13; ++k) fields >> field;
        fields >> utime >> stime;
        ticks[entry->d_name] = utime + stime;
    }
    closedir(dir);
    return ticks;
}

// The NAV440's line is unplugged and comes back; later the unit falls
// silent for longer than the report threshold. Records stop while nothing
// comes and resume in the same run; each change is one line; the thread
// that waits for the line sleeps meanwhile.
TEST(Nav440, ComesBackAfterItsLineIsUnpluggedAndReportsSilence) {
    // Unplugged after 2 s for 2.5 s; silent for 6.5 s from the 600th packet on.
    Navsim nav({"--unplugged-ms", "2500", "--pause-every", "600", "--pause-ms", "6500"});
    LoggerOptions options;
    options.realData = true;
    options.logOnStart = true;
    options.ahrsPath = options.gpsPath = nav.LinkPath();
    options.logFileSize = 280000;
    LoggerProcess logger(LoggerMode::Plate, options);
    Process& child = logger.Child();
    pause(2.0);
    nav.Child().Signal(SIGHUP);
    const std::string link = nav.LinkPath();
    ASSERT_TRUE(child.WaitForOutput("Lost the NAV440 on " + link + ": ", 10, true)) << child.Stderr();

    const long perSecond = sysconf(_SC_CLK_TCK);
    const std::map<std::string, long> before = threadTicks(child.Pid());
    const auto start = std::chrono::steady_clock::now();
    pause(1.5);
    const std::map<std::string, long> after = threadTicks(child.Pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double busiest = 0, total = 0;
    for (const auto& thread : after) {
        const auto earlier = before.find(thread.first);
        const double share = static_cast<double>(thread.second - (earlier == before.end() ? 0 : earlier->second)) /
                             static_cast<double>(perSecond) / seconds;
        busiest = std::max(busiest, share);
        total += share;
    }
    std::printf("[ figures  ] while the NAV440 was gone: busiest thread %.1f %% of a core, logger %.1f %%\n",
                busiest * 100, total * 100);
    EXPECT_LT(busiest, 0.3) << "a thread spins while the line is gone";

    ASSERT_TRUE(child.WaitForOutput("NAV440 on " + link + " restored\n", 15, true)) << child.Stderr();
    ASSERT_TRUE(child.WaitForOutput("No NAV440 packets for 5 s\n", 20, true)) << child.Stderr();
    ASSERT_TRUE(child.WaitForOutput("NAV440 packets again after ", 20, true)) << child.Stderr();
    pause(1.0);
    shutDown(logger);

    const std::string err = child.Stderr();
    std::smatch again;
    ASSERT_TRUE(std::regex_search(err, again, std::regex("NAV440 packets again after ([0-9]+) s\n"))) << err;
    EXPECT_GE(std::stoi(again[1]), 6);
    EXPECT_LE(std::stoi(again[1]), 12);
    for (const char* line : {"Lost the NAV440 on ", " restored\n", "No NAV440 packets", "packets again"})
        EXPECT_EQ(occurrences(err, line), 1u) << line << " in:\n" << err;
    EXPECT_LT(err.find("Lost the NAV440"), err.find(" restored\n"));
    EXPECT_LT(err.find(" restored\n"), err.find("No NAV440 packets"));

    // Records before, between and after the two gaps, in one run, numbered
    // without a hole: nothing was invented for the time without packets.
    const RecordReader reader(logger.DataDirectory());
    ASSERT_EQ(reader.Runs().size(), 1u);
    const std::vector<LogEntryRep> records = reader.ReadAll();
    expectContiguous(records);
    std::vector<size_t> gaps;
    for (size_t k = 1; k < records.size(); ++k)
        if (secondsOf(records[k]) - secondsOf(records[k - 1]) > 1.5) gaps.push_back(k);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_GE(gaps[0], 10u);
    EXPECT_GE(gaps[1] - gaps[0], 100u);
    EXPECT_GE(records.size() - gaps[1], 30u);
}

// A PTO box that answers in 50 ms instead of about 1: sampling keeps the
// NAV440's rate, no late reply lands in a record, the box is never asked
// again before it answered, and the lateness and its end are one line each.
TEST(PtoBox, ALateBoxNeverSlowsSampling) {
    if (UnderEmulation()) GTEST_SKIP() << "measures the sample rate, which under an emulator says nothing";
    TempDir control;
    const std::string delayFile = control / "pto-delay-ms";
    writeFile(delayFile, "50");
    Navsim nav({"--rate", "100"});
    LoggerOptions options;
    options.realData = true;
    options.logOnStart = true;
    options.ahrsPath = options.gpsPath = nav.LinkPath();
    options.logFileSize = 2800000;
    options.ptosimOptions = {"--delay-file", delayFile};
    LoggerProcess logger(LoggerMode::Buoy, options);
    Process& child = logger.Child();
    ASSERT_TRUE(child.WaitForOutput("PTO box replies late: ", 15, true)) << child.Stderr();
    pause(10.5);
    const double lowered = wallClock();
    writeFile(delayFile, "0");
    ASSERT_TRUE(child.WaitForOutput("PTO box replies timely again\n", 40, true)) << child.Stderr();
    pause(1.5);
    shutDown(logger);

    const std::string err = child.Stderr();
    std::smatch late;
    ASSERT_TRUE(std::regex_search(err, late,
                                  std::regex("PTO box replies late: ([0-9]+) of the last 100 samples without PTO data\n")))
        << err;
    EXPECT_GE(std::stoi(late[1]), 90);
    EXPECT_EQ(occurrences(err, "PTO box replies late"), 1u) << err;
    EXPECT_EQ(occurrences(err, "PTO box replies timely again"), 1u) << err;
    EXPECT_EQ(err.find("Lost connection to PTO"), std::string::npos) << err;
    EXPECT_EQ(logger.PtoBox().EarlyRequests(), 0u) << "asked again before it answered";
    EXPECT_GE(logger.PtoBox().Replies().size(), 100u) << "the slow box was asked all along";

    const std::vector<LogEntryRep> records = RecordReader(logger.DataDirectory()).ReadAll();
    expectContiguous(records);
    std::vector<LogEntryRep> slow, after;
    for (const LogEntryRep& r : records) {
        if (secondsOf(r) < lowered - 0.2) slow.push_back(r);
        if (secondsOf(r) > lowered + 1.0) after.push_back(r);
    }
    ASSERT_GE(slow.size(), 1000u);
    const double span = secondsOf(slow.back()) - secondsOf(slow.front());
    const double rate = static_cast<double>(slow.size() - 1) / span;
    std::printf("[ figures  ] with the PTO box at 50 ms: %.2f records/s over %.1f s\n", rate, span);
    EXPECT_GE(span, 10.0);
    EXPECT_GE(rate, 99.0);
    for (const LogEntryRep& r : slow) ASSERT_FALSE(hasPtoData(r)) << "a late reply went into a later record";
    size_t withData = 0;
    for (const LogEntryRep& r : after) withData += hasPtoData(r) ? 1 : 0;
    EXPECT_GE(withData * 2, after.size()) << withData << " of " << after.size();
}

// The UE9 answers slowly for a while: the control loop's rate falls and the
// logger says so once, and once more when it is back.
TEST(ControlLoop, ASlowLabjackIsReportedAndSoIsItsRecovery) {
    if (UnderEmulation()) GTEST_SKIP() << "measures the control loop's rate, which under an emulator says nothing";
    TempDir control;
    const std::string latencyFile = control / "ue9-latency-us";
    LoggerOptions options;
    options.ue9simOptions = {"--latency-file", latencyFile};
    LoggerProcess logger(LoggerMode::Buoy, options);
    Process& child = logger.Child();
    pause(1.0);
    writeFile(latencyFile, "20000");
    ASSERT_TRUE(child.WaitForOutput("Control loop slow: ", 30, true)) << child.Stderr();
    // Back with no reply delay at all, so that a loaded machine still runs
    // the loop well above the mark of recovery.
    writeFile(latencyFile, "0");
    ASSERT_TRUE(child.WaitForOutput("Control loop back to ", 40, true)) << child.Stderr();
    shutDown(logger);

    const std::string err = child.Stderr();
    std::smatch slow, back;
    ASSERT_TRUE(std::regex_search(err, slow, std::regex("Control loop slow: ([0-9]+) cycles/s\n"))) << err;
    ASSERT_TRUE(std::regex_search(err, back, std::regex("Control loop back to ([0-9]+) cycles/s\n"))) << err;
    EXPECT_LT(std::stoi(slow[1]), 60) << "the mean of the slow seconds";
    EXPECT_GE(std::stoi(back[1]), 95);
    EXPECT_LT(slow.position(0), back.position(0));
    EXPECT_EQ(occurrences(err, "Control loop slow"), 1u) << err;
    EXPECT_EQ(occurrences(err, "Control loop back"), 1u) << err;
}

}  // namespace
