#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Process.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The README's main-job command, shortened, on the build under test: a
// simulated buoy logs through all three controllers and shuts down in
// order; the run verifies without a gap and is plotted.
TEST(MainJob, ASimulatedBuoySessionRunsToTheEnd) {
    const std::string tools = LOGGER_TOOLS_DIR;
    const std::string build = tools.substr(0, tools.rfind('/'));
    std::string out, err;
    const int status = Process::Run({"/usr/bin/env", "LOGGER_DEMO_IN_NAMESPACE=1", "LOGGER_BUILD_DIR=" + build,
                                     "/bin/bash", std::string(LOGGER_SCRIPTS_DIR) + "/demo.sh", "--seconds", "21"},
                                    240, &out, &err);
    ASSERT_EQ(status, 0) << out << err;
    EXPECT_TRUE(contains(out, "Logging is      Running")) << out;
    EXPECT_TRUE(contains(out, "Gain Scheduled control is in use.")) << out;
    EXPECT_TRUE(contains(out, "Latching control is in use.")) << out;
    EXPECT_TRUE(contains(out, "Velmora logging terminated!.")) << out;
    EXPECT_TRUE(contains(out, "That's All Folks")) << out;
    EXPECT_TRUE(contains(out, "records: OK")) << out;
    EXPECT_TRUE(contains(out, "gaps: 0 (0 records missing)")) << out;
    const size_t plot = out.find("Plot of the run: ");
    ASSERT_NE(plot, std::string::npos) << out;
    const std::string png = out.substr(plot + 17, out.find('\n', plot) - plot - 17);
    std::string header;
    EXPECT_EQ(Process::Run({"/usr/bin/head", "-c", "4", png}, 10, &header), 0);
    EXPECT_EQ(header, "\x89PNG");
    // The demonstration keeps its data and plot for the user; the test does not.
    std::filesystem::remove_all(png.substr(0, png.rfind('/')));
}

}  // namespace
