// How the data directory fares when the logger before ended badly, when the
// power goes, when the disk fills and when the directory is taken away.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BroadcastThread.h"
#include "PrivateMounts.h"
#include "Process.h"
#include "RecordReader.h"
#include "TempDir.h"
#include "TestProducer.h"
#include "UdpReceiver.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string takeoverLine(const std::string& word) {
    return "Log: taking over the marker of process " + word + ", which is no longer running\n";
}

// The logger binary logging canned records (ten a second) from the start
// into datadir, with its broadcasts caught.
class Logger {
public:
    explicit Logger(const std::string& datadir, uint32_t fileSize = 28000)
        : _process({LOGGER_BINARY, "plate", "/dev/null", "/dev/null", datadir, "127.0.0.1",
                    std::to_string(_broadcasts.Port()), "2000", "bogus", std::to_string(fileSize), "start"}) {}

    Process& Child() { return _process; }

    // Waits for count more broadcast records; false on time-out.
    bool AwaitRecords(size_t count, double timeoutSeconds = 60) {
        const size_t wanted = _received.size() + count;
        const Clock::time_point end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
        while (_received.size() < wanted && Clock::now() < end) {
            const auto datagram = _broadcasts.Receive(0.5);
            if (!datagram || datagram->size() != sizeof(LogEntryRep)) continue;
            _received.push_back(*datagram);
            _receivedAt.push_back(Clock::now());
        }
        return _received.size() >= wanted;
    }

    // Takes every broadcast still waiting, once the logger has ended.
    void Drain() {
        while (const auto datagram = _broadcasts.Receive(0.5))
            if (datagram->size() == sizeof(LogEntryRep)) _received.push_back(*datagram);
    }

    const std::vector<std::string>& Received() const { return _received; }
    const std::vector<Clock::time_point>& ReceivedAt() const { return _receivedAt; }

private:
    UdpReceiver _broadcasts;
    Process _process;
    std::vector<std::string> _received;
    std::vector<Clock::time_point> _receivedAt;
};

// Every file of every run directory, by its path below the data directory.
std::map<std::string, std::string> runFiles(const std::string& datadir) {
    std::map<std::string, std::string> files;
    for (const std::string& run : RecordReader(datadir).Runs())
        for (const fs::directory_entry& item : fs::directory_iterator(datadir + "/" + run))
            files[run + "/" + item.path().filename().string()] = readFile(item.path().string());
    return files;
}

std::vector<std::string> bytesOf(const std::vector<LogEntryRep>& records) {
    std::vector<std::string> bytes;
    for (const LogEntryRep& record : records) bytes.push_back(RecordBytes(record));
    return bytes;
}

// The last logger's end, the scene the next start meets.
struct Ending {
    const char* name;
    // Runs the last logger (or a stand-in) in datadir, which lies in base.
    std::function<void(const std::string& base, const std::string& datadir)> end;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

// A logger that ended in order, leaving a run behind.
void orderlyRun(const std::string& datadir) {
    Logger logger(datadir);
    ASSERT_TRUE(logger.AwaitRecords(3));
    logger.Child().Signal(SIGTERM);
    ASSERT_EQ(logger.Child().Wait(30), 1);
}

void markerWith(const std::string& datadir, const std::string& text) {
    orderlyRun(datadir);
    std::ofstream(datadir + "/.Log_active") << text;
}

// The live process of another program whose id a marker holds.
pid_t otherProgram = 0;

pid_t deadProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

const std::vector<Ending> Endings = {
    {"Killed",
     [](const std::string&, const std::string& datadir) {
         Logger logger(datadir);
         ASSERT_TRUE(logger.AwaitRecords(10));
         logger.Child().Signal(SIGKILL);
         ASSERT_EQ(logger.Child().Wait(30), 128 + SIGKILL);
     }},
    // A closed terminal and a write to a closed pipe leave logging going
    // on; a quit then stops it in order.
    {"HangUpPipeThenQuit",
     [](const std::string&, const std::string& datadir) {
         Logger logger(datadir);
         ASSERT_TRUE(logger.AwaitRecords(3));
         logger.Child().Signal(SIGHUP);
         logger.Child().Signal(SIGPIPE);
         ASSERT_TRUE(logger.AwaitRecords(5)) << "logging goes on";
         logger.Child().Signal(SIGQUIT);
         EXPECT_EQ(logger.Child().Wait(30), 1);
         const std::string err = logger.Child().Stderr();
         EXPECT_TRUE(contains(err, "SIGHUP ignored: logging goes on\n")) << err;
         EXPECT_TRUE(endsWith(err, "Stopped by SIGQUIT: closing the data file\n")) << err;
         EXPECT_EQ(bytesOf(RecordReader(datadir).ReadAll()), logger.Received()) << "every record stored";
         EXPECT_FALSE(RecordReader(datadir).Exists(".Log_active"));
     }},
    // The disk fills while logging: the file keeps whole records, each one
    // as broadcast, the logger says so and leaves no marker; then space is
    // freed for the next start.
    {"DiskFull",
     [](const std::string& base, const std::string& datadir) {
         FillUpTo(base, size_t(8) * 4096);
         Logger logger(datadir);
         EXPECT_EQ(logger.Child().Wait(120), 1);
         logger.Drain();
         const std::string err = logger.Child().Stderr();
         EXPECT_TRUE(contains(err, "No space left on device\nRecording stopped\n")) << err;
         const RecordReader reader(datadir);
         std::vector<LogEntryRep> stored;
         ASSERT_NO_THROW(stored = reader.ReadAll()) << "only whole records";
         ASSERT_GT(stored.size(), 0u);
         for (size_t k = 0; k < stored.size(); ++k) {
             ASSERT_LT(k, logger.Received().size());
             EXPECT_EQ(RecordBytes(stored[k]), logger.Received()[k]) << "record " << k;
         }
         EXPECT_FALSE(reader.Exists(".Log_active"));
         fs::remove(base + "/filler");
     }},
    {"MarkerOfADeadProcess",
     [](const std::string&, const std::string& datadir) {
         markerWith(datadir, std::to_string(deadProcess()) + "\n");
     }},
    {"EmptyMarker", [](const std::string&, const std::string& datadir) { markerWith(datadir, ""); }},
    {"MarkerOfALiveProcessNotALogger", [](const std::string&, const std::string& datadir) {
         otherProgram = fork();
         if (otherProgram == 0) {
             execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
             _exit(127);
         }
         ASSERT_GT(otherProgram, 0);
         // Until its exec the child still runs this program.
         const std::string exe = "/proc/" + std::to_string(otherProgram) + "/exe";
         for (int k = 0; k < 3000 && !contains(fs::read_symlink(exe).string(), "sleep"); ++k)
             std::this_thread::sleep_for(std::chrono::milliseconds(10));
         markerWith(datadir, std::to_string(otherProgram) + "\n");
     }},
};

class LastLoggerEnded : public testing::TestWithParam<Ending> {};

// Whatever the last logger's end, the next start logs into a new run and
// leaves every file of the older runs as it was.
TEST_P(LastLoggerEnded, TheNextStartLogsIntoANewRun) {
    TempDir base;
    Tmpfs disk(base.Path(), "1m");
    if (std::string(GetParam().name) == "DiskFull" && !disk.Mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs a mount namespace and root)";
    const std::string datadir = base / "data";
    fs::create_directory(datadir);
    GetParam().end(base.Path(), datadir);
    if (HasFatalFailure()) return;

    const RecordReader reader(datadir);
    const std::vector<std::string> runsBefore = reader.Runs();
    ASSERT_FALSE(runsBefore.empty());
    const std::map<std::string, std::string> older = runFiles(datadir);
    const bool markerLeft = reader.Exists(".Log_active");
    std::string word = "????";
    std::istringstream(reader.Text(".Log_active")) >> word;

    Logger next(datadir);
    ASSERT_TRUE(next.AwaitRecords(3)) << next.Child().Stderr();
    next.Child().Signal(SIGTERM);
    EXPECT_EQ(next.Child().Wait(30), 1);

    const std::vector<std::string> runs = reader.Runs();
    ASSERT_EQ(runs.size(), runsBefore.size() + 1);
    EXPECT_GT(std::stoul(runs.back().substr(1)), std::stoul(runsBefore.back().substr(1)));
    EXPECT_EQ(bytesOf(reader.ReadRun(runs.back())), next.Received());
    std::map<std::string, std::string> olderAfter = runFiles(datadir);
    for (auto it = olderAfter.begin(); it != olderAfter.end();)
        it = it->first.compare(0, runs.back().size(), runs.back()) == 0 ? olderAfter.erase(it) : std::next(it);
    EXPECT_TRUE(olderAfter == older) << "the older runs changed";
    const std::string err = next.Child().Stderr();
    EXPECT_EQ(contains(err, takeoverLine(word)), markerLeft) << err;
    EXPECT_FALSE(reader.Exists(".Log_active"));
    if (otherProgram > 0) {
        kill(otherProgram, SIGKILL);
        waitpid(otherProgram, nullptr, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, LastLoggerEnded, testing::ValuesIn(Endings),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

const std::string Refusal = "' (File exists)\n";

// A logger that lives keeps the directory, also after it changed runs.
TEST(Storage, ALiveLoggerKeepsOthersOut) {
    TempDir dir;
    Logger first(dir.Path());
    ASSERT_TRUE(first.AwaitRecords(2));
    std::string out, err;
    EXPECT_EQ(Process::Run({LOGGER_BINARY, "plate", "/dev/null", "/dev/null", dir.Path(), "127.0.0.1", "5000", "2001",
                            "bogus", "28000", "start"},
                           30, &out, &err),
              1);
    EXPECT_EQ(err, "Log: try_opening_active_file: can't create '" + dir / ".Log_active" + Refusal);
    std::string owner;
    std::istringstream(RecordReader(dir.Path()).Text(".Log_active")) >> owner;
    EXPECT_TRUE(contains(out, "Log: another Log instance (process " + owner + ") appears to be using '" + dir.Path() +
                                  "' to save data."))
        << out;
    EXPECT_TRUE(first.AwaitRecords(2)) << "the first logs on";
    first.Child().Signal(SIGTERM);
    EXPECT_EQ(first.Child().Wait(30), 1);
}

TEST(Storage, ALoggerThatChangedRunsStillKeepsOthersOut) {
    TempDir dir;
    UdpReceiver receiver;
    BroadcastThread thread("127.0.0.1", receiver.Port(), dir.Path().c_str(), 28000, true);
    TestProducer producer(thread);
    producer.Write(TestProducer::TestRecord(0));
    producer.Command(ChangeLog);
    producer.Write(TestProducer::TestRecord(1));
    ASSERT_TRUE(thread.Start(nullptr));
    const RecordReader reader(dir.Path());
    for (int k = 0; k < 600 && !(reader.Runs().size() == 2 && reader.ReadRun("R00001").size() == 1); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(reader.Runs().size(), 2u);
    std::string out, err;
    EXPECT_EQ(Process::Run({LOGGER_BINARY, "plate", "/dev/null", "/dev/null", dir.Path(), "127.0.0.1", "5000", "2000",
                            "bogus", "28000", "start"},
                           30, &out, &err),
              1);
    EXPECT_EQ(err, "Log: try_opening_active_file: can't create '" + dir / ".Log_active" + Refusal);
    EXPECT_TRUE(contains(out, "(process " + std::to_string(getpid()) + ")")) << out;
    producer.Command(Shutdown);
    thread.Wait();
    EXPECT_EQ(reader.Runs().size(), 2u);
    EXPECT_FALSE(reader.Exists(".Log_active"));
}

// Removing the data directory under a running logger stops it with the
// failure status and names the file, soon after.
TEST(Storage, ARemovedDataDirectoryStopsTheLogger) {
    TempDir base;
    const std::string datadir = base / "data";
    fs::create_directory(datadir);
    Logger logger(datadir, 1000000);
    ASSERT_TRUE(logger.AwaitRecords(3));
    fs::remove_all(datadir);
    const Clock::time_point removed = Clock::now();
    const std::string line = "Log: data file '" + datadir + "/R00000/D000000_";
    EXPECT_TRUE(logger.Child().WaitForOutput(line, 30, true)) << logger.Child().Stderr();
    std::cout << "noticed "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - removed).count()
              << " ms after the removal" << std::endl;
    EXPECT_EQ(logger.Child().Wait(30), 1);
    const std::string err = logger.Child().Stderr();
    EXPECT_TRUE(endsWith(err, "' was removed\nRecording stopped\n")) << err;
    EXPECT_FALSE(contains(logger.Child().Stdout(), "That's All Folks"));
}

// Runs a command quietly; its exit status.
int run(const std::vector<std::string>& command, std::string* out = nullptr) {
    std::string err;
    return Process::Run(command, 120, out, &err);
}

// An ext4 image mounted through a loop device at a directory. The loop
// device is let go with the mount, also when the test process dies (its
// mount namespace goes with it).
class LoopMount {
public:
    LoopMount(const std::string& image, const std::string& at)
        : _at(at), _mounted(run({"/usr/bin/mount", "-t", "ext4", "-o", "loop", image, at}) == 0) {}
    ~LoopMount() {
        if (_mounted) umount2(_at.c_str(), 0);
    }
    bool Mounted() const { return _mounted; }

private:
    std::string _at;
    bool _mounted;
};

// A power cut: the backing image copied the moment the logger is killed
// holds what had reached the disk. Every record older than the sync period
// (with slack for a loaded machine) is there, the files end on whole
// records, and a logger started on the copy opens a new run.
TEST(Storage, APowerCutLosesOnlyTheLastSeconds) {
    TempDir work;
    const std::string image = work / "disk.img", copy = work / "copy.img", live = work / "live",
                      after = work / "after";
    fs::create_directory(live);
    fs::create_directory(after);
    if (!PrivateMounts() || run({"/usr/sbin/mkfs.ext4", "-q", "-F", image, "16M"}) != 0)
        GTEST_SKIP() << "needs root, a mount namespace and mkfs.ext4";
    std::vector<std::string> received;
    std::vector<Clock::time_point> receivedAt;
    Clock::time_point cut;
    {
        LoopMount disk(image, live);
        if (!disk.Mounted()) GTEST_SKIP() << "no loop devices here";
        fs::create_directory(live + "/data");
        Logger logger(live + "/data");
        ASSERT_TRUE(logger.AwaitRecords(60));
        logger.Child().Signal(SIGKILL);
        cut = Clock::now();
        ASSERT_EQ(run({"/bin/cp", "--sparse=always", image, copy}), 0);
        logger.Child().Wait(30);
        received = logger.Received();
        receivedAt = logger.ReceivedAt();
    }
    const int checked = run({"/usr/sbin/e2fsck", "-f", "-y", copy});
    ASSERT_TRUE(checked == 0 || checked == 1) << "e2fsck status " << checked;
    LoopMount disk(copy, after);
    ASSERT_TRUE(disk.Mounted());
    const std::string datadir = after + "/data";
    const RecordReader reader(datadir);
    std::vector<LogEntryRep> stored;
    ASSERT_NO_THROW(stored = reader.ReadAll()) << "the files end on whole records";
    size_t older = 0;
    while (older < receivedAt.size() && cut - receivedAt[older] > std::chrono::milliseconds(2500)) ++older;
    std::cout << stored.size() << " of " << received.size() << " records survived the cut; " << older
              << " were older than 2.5 s" << std::endl;
    ASSERT_GE(stored.size(), older);
    for (size_t k = 0; k < stored.size(); ++k) ASSERT_EQ(RecordBytes(stored[k]), received[k]) << "record " << k;

    const std::vector<std::string> runsBefore = reader.Runs();
    Logger next(datadir);
    ASSERT_TRUE(next.AwaitRecords(2)) << next.Child().Stderr();
    next.Child().Signal(SIGTERM);
    EXPECT_EQ(next.Child().Wait(30), 1);
    ASSERT_EQ(reader.Runs().size(), runsBefore.size() + 1);
    EXPECT_EQ(bytesOf(reader.ReadRun(reader.Runs().back())), next.Received());
}

}  // namespace
