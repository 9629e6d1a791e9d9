// Free space as the logger foresees it, and the packer's retention, on
// small tmpfs disks mounted in a mount namespace of this test alone.

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Pattern.h"
#include "Process.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

bool privateMounts() {
    static const bool made = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

class Tmpfs {
public:
    Tmpfs(const std::string& path, const std::string& size)
        : _path(path), _mounted(privateMounts() && mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {}
    ~Tmpfs() {
        if (_mounted) umount2(_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return _mounted; }

private:
    std::string _path;
    bool _mounted;
};

// Fills the file system of directory up to about freeBytes, with a file
// that can be removed again.
std::string fillUpTo(const std::string& directory, size_t freeBytes) {
    const std::string filler = directory + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
    fs::resize_file(filler, fs::file_size(filler) - freeBytes);
    return filler;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The service manager's notify socket, at a path; the latest status line.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) {
        _socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (_socket < 0 || bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind the notify socket " + path);
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
    }
    ~NotifySocket() {
        close(_socket);
        unsetenv("NOTIFY_SOCKET");
    }
    // The first status line that matches within seconds, or "".
    std::string AwaitStatus(const Pattern& wanted, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pollfd ready = {_socket, POLLIN, 0};
            if (poll(&ready, 1, 200) <= 0) continue;
            char buffer[4096];
            const ssize_t n = recv(_socket, buffer, sizeof buffer, 0);
            if (n <= 0) continue;
            const std::string text(buffer, static_cast<size_t>(n));
            const size_t at = text.find("STATUS=");
            if (at != std::string::npos && wanted.FoundIn(text.substr(at))) return text.substr(at);
        }
        return "";
    }

private:
    int _socket;
};

std::vector<std::string> loggerArguments(const std::string& datadir) {
    return {LOGGER_BINARY, "plate", "/dev/null", "/dev/null", datadir, "127.0.0.1", "5000", "2001", "bogus", "28000",
            "start"};
}

// The status line carries the free space and, once records are written,
// the days left; the warning comes once when the days run low and again
// when the space crosses below 10 %, not at every status line.
TEST(DiskSpace, TheStatusLineForeseesAndWarnsAtEachCrossing) {
    TempDir base;
    Tmpfs disk(base.Path(), "4m");
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs a mount namespace and root)";
    TempDir sockets;
    NotifySocket manager(sockets / "notify");
    const std::string datadir = base / "data";
    fs::create_directory(datadir);
    Process logger(loggerArguments(datadir));

    // At 2.8 kB/s a 4 MB disk lasts well under a day.
    const std::string status = manager.AwaitStatus(Pattern(R"(; disk [0-9]+ % free, 0\.0 days at this rate$)"), 30);
    EXPECT_NE(status, "") << logger.Stderr();
    ASSERT_TRUE(logger.WaitForOutput("Disk space low: disk ", 10, true)) << logger.Stderr();
    EXPECT_NE(manager.AwaitStatus(Pattern("days at this rate"), 10), "");
    EXPECT_NE(manager.AwaitStatus(Pattern("days at this rate"), 10), "");
    EXPECT_EQ(count(logger.Stderr(), "Disk space low: "), 1u) << logger.Stderr();

    fillUpTo(base.Path(), size_t{200} * 1024);
    EXPECT_NE(manager.AwaitStatus(Pattern(R"(; disk [0-9] % free, )"), 30), "") << logger.Stderr();
    const Pattern second(R"(Disk space low: disk [0-9] % free, 0\.0 days at this rate \([0-9.]+ MiB left on the disk of ')" +
                         datadir + R"('; warned below 10 % or 3 days\)\n)");
    for (int k = 0; k < 100 && !second.FoundIn(logger.Stderr()); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(second.FoundIn(logger.Stderr())) << logger.Stderr();
    EXPECT_EQ(count(logger.Stderr(), "Disk space low: "), 2u) << logger.Stderr();
    // A planned stop under the service manager.
    logger.Signal(SIGTERM);
    EXPECT_EQ(logger.Wait(30), 143);
}

// A start on a disk too full for a data file says what the next one needs.
TEST(DiskSpace, ARefusedStartSaysWhatTheNextFileNeeds) {
    TempDir base;
    Tmpfs disk(base.Path(), "1m");
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs a mount namespace and root)";
    const std::string datadir = base / "data";
    fs::create_directory(datadir);
    fillUpTo(base.Path(), 0);
    std::string out, err;
    EXPECT_EQ(Process::Run(loggerArguments(datadir), 30, &out, &err), 1);
    const Pattern note("\nThe next data file needs up to 28000 bytes \\(0\\.0 MiB\\); the disk of '" + datadir +
                       "' has [0-9]+ bytes free\n");
    EXPECT_TRUE(note.FoundIn(err)) << err;
}

// Retention on a nearly full disk: the oldest runs that are packed and
// confirmed ashore go, file by file, each with its line, until the floor is
// free; a run with one file not confirmed with the buoy's digest stays.
TEST(DiskSpace, RetentionRemovesTheOldestConfirmedRunsDownToTheFloor) {
    TempDir base;
    Tmpfs disk(base.Path(), "4m");
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs a mount namespace and root)";
    std::ifstream random("/dev/urandom", std::ios::binary);
    for (int r = 0; r < 3; ++r) {
        const std::string run = base / ("R0000" + std::to_string(r));
        fs::create_directory(run);
        for (int f = 0; f < 2; ++f) {
            std::string bytes(size_t{256} * 1024, '\0');
            random.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            std::ofstream(run + "/D00000" + std::to_string(f) + "_260101_120000", std::ios::binary) << bytes;
        }
    }
    const std::string logdump = LOGGER_TOOLS_DIR "/logdump";
    std::string out, err;
    ASSERT_EQ(Process::Run({logdump, "--pack", base.Path()}, 60, &out, &err), 0) << out << err;
    for (int r = 0; r < 3; ++r) {
        const std::string run = base / ("R0000" + std::to_string(r));
        std::string manifest;
        std::getline(std::ifstream(run + "/MANIFEST.sha256"), manifest, '\0');
        // Run 1's second file arrived ashore damaged: its digest differs.
        if (r == 1) manifest[manifest.rfind('\n', manifest.size() - 2) + 1] ^= 1;
        std::ofstream(run + "/CONFIRMED.sha256") << manifest;
    }
    fillUpTo(base.Path(), size_t{100} * 1024);

    ASSERT_EQ(Process::Run({logdump, "--pack", "--keep-free", "12", base.Path()}, 60, &out, &err), 0) << out << err;
    const Pattern first(R"(^logdump: removed R00000/D000000_260101_120000\.zst \(confirmed ashore\), [0-9.]+ % free\n)"
                        R"(logdump: removed R00000/D000001_260101_120000\.zst \(confirmed ashore\), [0-9.]+ % free\n$)");
    EXPECT_TRUE(first.Matches(out)) << out;
    EXPECT_TRUE(fs::exists(base / "R00002/D000000_260101_120000.zst")) << "the floor was free: nothing more removed";

    ASSERT_EQ(Process::Run({logdump, "--pack", "--keep-free", "30", base.Path()}, 60, &out, &err), 0) << out << err;
    EXPECT_EQ(count(out, "logdump: removed R00002/"), 2u) << out;
    EXPECT_EQ(count(out, "logdump: removed R00001/"), 0u) << out;
    EXPECT_NE(out.find("below the 30.0 % kept free, and no more runs packed and confirmed ashore to remove"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(base / "R00001/D000000_260101_120000.zst"));
    EXPECT_TRUE(fs::exists(base / "R00001/D000001_260101_120000.zst"));
}

}  // namespace
