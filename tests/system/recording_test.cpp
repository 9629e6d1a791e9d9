#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Process.h"
#include "RecordReader.h"
#include "TempDir.h"

namespace {

// A logger that cannot record must not run on: the start reports
// why and the whole process ends with status 1.
TEST(Recording, ADataDirectoryInUseStopsTheLogger) {
    TempDir dir;
    // A live writer: its marker, with the lock held.
    std::ofstream(dir / ".Log_active") << "4242\n";
    const int holder = open((dir / ".Log_active").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    std::string out, err;
    const int status = Process::Run({LOGGER_BINARY, "plate", "/dev/null", "/dev/null", dir.Path(), "127.0.0.1", "5000",
                                     "2000", "bogus", "28000", "wait"},
                                    20, &out, &err);
    EXPECT_EQ(status, 1);
    // Refused before any worker runs: nothing was recording.
    EXPECT_EQ(err, "Log: try_opening_active_file: can't create '" + dir / ".Log_active" + "' (File exists)\n");
    const std::string marker =
        "Log: another Log instance (process 4242) appears to be using '" + dir.Path() + "' to save data.";
    EXPECT_NE(out.find(marker), std::string::npos) << out;
    EXPECT_EQ(out.find("That's All Folks"), std::string::npos);
    EXPECT_EQ(RecordReader(dir.Path()).Text(".Log_active"), "4242\n");
    close(holder);
}

}  // namespace
