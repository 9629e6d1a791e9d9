// Priorities on standard error: prefixes only where the journal reads the
// stream, byte for byte the same lines anywhere else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "JournalPriority.h"
#include "TempDir.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string deviceAndInode(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return "";
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// What a child writes through Report when its standard error is the file
// errPath and JOURNAL_STREAM holds stream (unset when null).
std::string reportedBy(const std::string& errPath, const char* stream) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(2);
        if (stream == nullptr)
            unsetenv("JOURNAL_STREAM");
        else
            setenv("JOURNAL_STREAM", stream, 1);
        Report(Priority::Warning, "Lost the NAV440 on /dev/ttyUSB0: gone");
        Report(Priority::Notice, "\nsecond\nthird");
        Report(Priority::Info, "routine");
        Report(Priority::Error, "failed");
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return readFile(errPath);
}

const std::string Plain = "Lost the NAV440 on /dev/ttyUSB0: gone\n\nsecond\nthird\nroutine\nfailed\n";

TEST(JournalPriority, EveryLineCarriesItsPriorityWhenStandardErrorIsTheJournal) {
    TempDir dir;
    const std::string err = dir / "err";
    std::ofstream(err).put('x');
    const std::string stream = deviceAndInode(err);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(reportedBy(err, stream.c_str()),
              "<4>Lost the NAV440 on /dev/ttyUSB0: gone\n<5>\n<5>second\n<5>third\n<6>routine\n<3>failed\n");
}

TEST(JournalPriority, LinesStayAsTheyAreAnywhereElse) {
    TempDir dir;
    const std::string err = dir / "err";
    std::ofstream(err).put('x');
    std::ofstream(dir / "other").put('x');
    const std::string other = deviceAndInode(dir / "other");
    for (const char* stream : {static_cast<const char*>(nullptr), "", "garbage", "12:", other.c_str()}) {
        SCOPED_TRACE(stream == nullptr ? "unset" : stream);
        EXPECT_EQ(reportedBy(err, stream), Plain);
    }
    // The journal's stream named with something after it is not the journal.
    EXPECT_EQ(reportedBy(err, (deviceAndInode(err) + "x").c_str()), Plain);
}

}  // namespace
