#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "LoggerProcess.h"
#include "Navsim.h"
#include "Pattern.h"

namespace {

size_t receive(LoggerProcess& logger, size_t count) {
    size_t received = 0;
    while (received < count && logger.Broadcasts().Receive(30)) ++received;
    return received;
}

// The NAV440 simulator stopped for two seconds: the records go on around the
// silence, and the verification names the hole and its length, yet passes.
TEST(TimeHoles, APausedNavigationUnitIsReportedWithItsLength) {
    Navsim nav({"--rate", "50"});
    LoggerOptions options;
    options.realData = true;
    options.ahrsPath = options.gpsPath = nav.LinkPath();
    options.logOnStart = true;
    options.logFileSize = 1000000;
    LoggerProcess logger(LoggerMode::Plate, options);
    ASSERT_EQ(receive(logger, 50), 50u);

    nav.Child().Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    nav.Child().Signal(SIGCONT);
    ASSERT_EQ(receive(logger, 50), 50u);
    logger.Child().Signal(SIGTERM);
    ASSERT_EQ(logger.Child().Wait(30), 1) << logger.Child().Stderr();

    std::string out, err;
    const int status = Process::Run({LOGGER_TOOLS_DIR "/logdump", "--verify", "--holes", logger.DataDirectory()}, 60, &out, &err);
    EXPECT_EQ(status, 0) << out << err;
    // A loaded machine may add short holes of its own; the pause is the longest.
    const Pattern longest(R"(records: OK\nfindings: [0-9]+ time holes? \(longest ([0-9.]+) s, total [0-9.]+ s\)\n$)");
    const Pattern::Groups match = longest.Search(out);
    ASSERT_FALSE(match.empty()) << out;
    const double length = std::stod(match[1]);
    EXPECT_GE(length, 1.9) << out;
    EXPECT_LE(length, 4.0) << out;
    EXPECT_NE(out.find("time hole of " + match[1] + " s after sequence number "), std::string::npos) << out;
}

}  // namespace
