#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LoggerProcess.h"
#include "Navsim.h"
#include "NetcdfExport.h"
#include "Pattern.h"
#include "RecordReader.h"
#include "TempDir.h"

namespace {

const std::string Logdump = LOGGER_TOOLS_DIR "/logdump";

size_t receive(LoggerProcess& logger, size_t count) {
    size_t received = 0;
    while (received < count && logger.Broadcasts().Receive(30)) ++received;
    return received;
}

// Written beside and renamed over the file, so the shim never reads it
// half written (an empty file would be an offset of 0 for a moment).
void setClock(const std::string& file, double offset) {
    const std::string next = file + ".next";
    std::ofstream(next) << offset << '\n';
    std::filesystem::rename(next, file);
}

// "name = 0, 1, 1 ;" of ncdump -v, as numbers.
std::vector<long long> dumped(const std::string& text, const std::string& name) {
    const size_t data = text.find("\ndata:");
    const size_t start = text.find(' ' + name + " =", data);
    if (data == std::string::npos || start == std::string::npos) return {};
    const size_t end = text.find(';', start);
    std::string values = text.substr(start + name.size() + 3, end - start - name.size() - 3);
    for (char& c : values) c = c == ',' ? ' ' : c;
    std::istringstream in(values);
    std::vector<long long> numbers;
    for (long long v = 0; in >> v;) numbers.push_back(v);
    return numbers;
}

// The host clock stepped back an hour and then forward a day while a paced
// NAV440 went on: the data tools see the steps in the NAV440's own time,
// report them as findings, verify the records, take durations from the
// records' pace and export a time axis that never goes back.
TEST(ClockSteps, AStepConfirmedByTheNavigationTimeIsAFinding) {
#ifndef LOGGER_CLOCK_SHIFT
    GTEST_SKIP() << "no clock shim in a cross build";
#else
    TempDir dir;
    const std::string clock = dir.Path() + "/offset";
    setClock(clock, 0);
    Navsim nav({"--rate", "100"});
    LoggerOptions options;
    options.realData = true;
    options.ahrsPath = options.gpsPath = nav.LinkPath();
    options.logOnStart = true;
    options.logFileSize = 10000000;
    // AddressSanitizer would insist on coming first; the shim comes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment = {"LD_PRELOAD=" LOGGER_CLOCK_SHIFT, "CLOCK_SHIFT_FILE=" + clock,
                           std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                               "verify_asan_link_order=0"};
    LoggerProcess logger(LoggerMode::Plate, options);
    ASSERT_EQ(receive(logger, 200), 200u);
    setClock(clock, -3600);
    ASSERT_EQ(receive(logger, 300), 300u);
    setClock(clock, -3600 + 86400);
    ASSERT_EQ(receive(logger, 300), 300u);
    logger.Child().Signal(SIGTERM);
    ASSERT_EQ(logger.Child().Wait(30), 1) << logger.Child().Stderr();

    const std::vector<LogEntryRep> records = RecordReader(logger.DataDirectory()).ReadAll();
    ASSERT_GE(records.size(), 800u);
    // Where the stamps jumped, from the records themselves.
    uint64_t back = 0, forward = 0;
    for (size_t k = 1; k < records.size(); ++k) {
        const double step = (TimeStamp(records[k].Epoch) - TimeStamp(records[k - 1].Epoch)).GetDouble();
        if (step < -3000) back = records[k].sequenceNumber;
        if (step > 80000) forward = records[k].sequenceNumber;
    }
    ASSERT_NE(back, 0u);
    ASSERT_NE(forward, 0u);

    std::string out, err;
    ASSERT_EQ(Process::Run({Logdump, "--verify", "--summary", logger.DataDirectory()}, 60, &out, &err), 0)
        << out << err;
    // The step is the stamps' jump less the NAV440 time between the two
    // records: the shift within the jitter of one stamp on a loaded machine.
    const Pattern step(R"(clock step of (-?[0-9]+\.[0-9]) s at sequence number ([0-9]+)\n)");
    std::vector<std::pair<double, uint64_t>> steps;
    for (const Pattern::Groups& m : step.SearchAll(out)) steps.emplace_back(std::stod(m[1]), std::stoull(m[2]));
    ASSERT_EQ(steps.size(), 2u) << out;
    EXPECT_NEAR(steps[0].first, -3600, 0.5) << out;
    EXPECT_EQ(steps[0].second, back) << out;
    EXPECT_NEAR(steps[1].first, 86400, 0.5) << out;
    EXPECT_EQ(steps[1].second, forward) << out;
    EXPECT_NE(out.find("2 clock steps"), std::string::npos) << out;
    EXPECT_EQ(out.find("back in time"), std::string::npos) << out;

    // The run's length by the NAV440's own clock (no week wrap in a few seconds).
    const double navSeconds =
        (double(uint32_t(records.back().Ahrs.timeITOW)) - double(uint32_t(records.front().Ahrs.timeITOW))) / 1000;
    const Pattern::Groups match = Pattern(R"(\(([0-9.]+) s\)\nsample rate: ([0-9.]+) per second)").Search(out);
    ASSERT_FALSE(match.empty()) << out;
    EXPECT_NEAR(std::stod(match[1]), navSeconds, navSeconds * 0.01) << out;
    EXPECT_NEAR(std::stod(match[2]), (records.size() - 1) / navSeconds, (records.size() - 1) / navSeconds * 0.01)
        << out;

    if (!NetcdfExport::Available()) return;
    const std::string nc = dir.Path() + "/run.nc";
    ASSERT_EQ(Process::Run({Logdump, "--netcdf", nc, logger.DataDirectory()}, 60, &out, &err), 0) << err;
    ASSERT_EQ(Process::Run({"/usr/bin/ncdump", "-v", "sequence_number,time,recorded_time,time_quality", nc}, 60, &out, &err),
              0)
        << err;
    const std::vector<long long> sequence = dumped(out, "sequence_number"), time = dumped(out, "time"),
                                 recorded = dumped(out, "recorded_time"), quality = dumped(out, "time_quality");
    ASSERT_EQ(sequence.size(), records.size());
    ASSERT_EQ(time.size(), records.size());
    ASSERT_EQ(recorded.size(), records.size());
    ASSERT_EQ(quality.size(), records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const TimeStamp stamp = records[k].Epoch;
        EXPECT_EQ(recorded[k], int64_t(stamp.Seconds()) * 1000000 + stamp.MicroSeconds()) << k;
        const bool corrected = uint64_t(sequence[k]) >= back;
        EXPECT_EQ(quality[k], corrected ? 1 : 0) << "sequence number " << sequence[k];
        // Two packets read at once carry one stamp: never back, not always on.
        if (k > 0) {
            EXPECT_GE(time[k], time[k - 1]) << "sequence number " << sequence[k];
        }
        // Corrected to the run's first clock (the day forward less the hour
        // back), by the step as measured: one correction for each stretch.
        const long long shift = uint64_t(sequence[k]) >= forward ? 82800000000LL : corrected ? -3600000000LL : 0;
        EXPECT_NEAR(double(recorded[k] - time[k]), double(shift), 5e5) << "sequence number " << sequence[k];
        if (k > 0 && sequence[k] != static_cast<long long>(back) && sequence[k] != static_cast<long long>(forward)) {
            EXPECT_EQ(recorded[k] - time[k], recorded[k - 1] - time[k - 1]) << "sequence number " << sequence[k];
        }
    }
#endif
}

}  // namespace
