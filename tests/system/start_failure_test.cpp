// Starts that meet a data directory, a disk or a port they cannot use. Where
// logging cannot start the logger says the real cause on standard error and
// ends with status 1, leaving no run directory and no marker behind; once
// the cause is gone the next start logs into a new run. Where the trouble is
// only a damaged run number, logging starts and the line says what was
// passed over.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PrivateMounts.h"
#include "Process.h"
#include "RecordReader.h"
#include "TempDir.h"
#include "UdpReceiver.h"

namespace fs = std::filesystem;

namespace {

const uint16_t ConsolePort = 2000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string replaced(std::string text, const std::string& datadir) {
    const std::string mark = "<d>";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + datadir.size()))
        text.replace(at, mark.size(), datadir);
    return text;
}

// What a case sets up and later takes away again.
struct Scene {
    std::string base;
    std::string datadir;
    std::unique_ptr<Tmpfs> disk;
    std::unique_ptr<ReadOnlyBind> readOnly;
    int listener = -1;
    ~Scene() {
        if (listener >= 0) close(listener);
    }
};

struct StartCase {
    const char* name;
    // Makes the trouble; returns why it cannot be made here, or "".
    std::function<std::string(Scene&)> prepare;
    bool logs;          // logging starts all the same
    std::string said;   // part of standard error, <d> standing for the data directory
    bool markerKept;    // what stands in the marker's place stays there
    std::function<void(Scene&)> removeCause;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

void nothingToRemove(Scene&) {}

std::function<std::string(Scene&)> withFile(const std::string& name, const std::string& text,
                                            const std::vector<std::string>& runs = {}) {
    return [=](Scene& s) {
        std::ofstream(s.datadir + "/" + name) << text;
        for (const std::string& run : runs) fs::create_directory(s.datadir + "/" + run);
        return std::string();
    };
}

std::string takePort(Scene& s) {
    s.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ConsolePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s.listener, 1) != 0)
        return "the console port cannot be taken here";
    return "";
}

const std::string NotAFile = "Log: '<d>/.Log_cur_run' is not a regular file: ignored\n";

const std::vector<StartCase> Cases = {
    {"ConsolePortTaken", takePort, false, "Address already in use", false,
     [](Scene& s) {
         close(s.listener);
         s.listener = -1;
     }},
    {"MarkerIsADirectory",
     [](Scene& s) {
         fs::create_directory(s.datadir + "/.Log_active");
         return std::string();
     },
     false, "Log: try_opening_active_file: can't open '<d>/.Log_active' (Is a directory)\n", true,
     [](Scene& s) { fs::remove(s.datadir + "/.Log_active"); }},
    {"MarkerIsAFifo",
     [](Scene& s) {
         mkfifo((s.datadir + "/.Log_active").c_str(), 0644);
         return std::string();
     },
     false, "Log: try_opening_active_file: '<d>/.Log_active' is not a regular file; remove it to log\n", true,
     [](Scene& s) { fs::remove(s.datadir + "/.Log_active"); }},
    // Root ignores modes: only a read-only mount keeps it out.
    {"ReadOnlyDirectory",
     [](Scene& s) {
         s.readOnly = std::make_unique<ReadOnlyBind>(s.datadir);
         return s.readOnly->Mounted() ? "" : "no read-only bind mount here (needs a mount namespace)";
     },
     false, "Log: try_opening_active_file: can't create '<d>/.Log_active' (Read-only file system)\n", false,
     [](Scene& s) { s.readOnly->Remove(); }},
    {"DiskFull",
     [](Scene& s) {
         s.disk = std::make_unique<Tmpfs>(s.datadir, "256k");
         if (!s.disk->Mounted()) return "no tmpfs can be mounted here (needs a mount namespace)";
         FillUpTo(s.datadir, 0);
         return "";
     },
     false, "(No space left on device)\n", false, [](Scene& s) { fs::remove(s.datadir + "/filler"); }},
    {"RunNumberAtTheTop", withFile(".Log_cur_run", "4294967295", {"R00000"}), true,
     "Log: '<d>/.Log_cur_run' names run 4294967295, which leaves no next run: ignored\n", false, nothingToRemove},
    {"RunNumberFileIsADirectory",
     [](Scene& s) {
         fs::create_directory(s.datadir + "/.Log_cur_run");
         return std::string();
     },
     true, NotAFile, false, nothingToRemove},
    {"RunNumberFileIsAFifo",
     [](Scene& s) {
         mkfifo((s.datadir + "/.Log_cur_run").c_str(), 0644);
         return std::string();
     },
     true, NotAFile, false, nothingToRemove},
};

// The logger logging canned records from the start into datadir.
std::vector<std::string> commandLine(const std::string& datadir, uint16_t broadcastPort) {
    return {LOGGER_BINARY, "plate",   "/dev/null", "/dev/null",
            datadir,       "127.0.0.1", std::to_string(broadcastPort), std::to_string(ConsolePort),
            "bogus",       "28000",   "start"};
}

// Whether a record arrives within a generous time.
bool recordArrives(UdpReceiver& receiver) {
    for (int k = 0; k < 120; ++k) {
        const auto datagram = receiver.Receive(0.5);
        if (datagram && datagram->size() == sizeof(LogEntryRep)) return true;
    }
    return false;
}

// Logs into one new run and ends in order; the new run holds records.
void logsIntoANewRun(const std::string& datadir, const std::vector<std::string>& runsBefore, std::string* err) {
    UdpReceiver receiver;
    Process logger(commandLine(datadir, receiver.Port()));
    ASSERT_TRUE(recordArrives(receiver)) << logger.Stderr();
    logger.Signal(SIGTERM);
    EXPECT_EQ(logger.Wait(30), 1);
    if (err != nullptr) *err = logger.Stderr();
    const RecordReader reader(datadir);
    std::vector<std::string> runs = reader.Runs();
    ASSERT_EQ(runs.size(), runsBefore.size() + 1) << logger.Stderr();
    for (const std::string& run : runsBefore) runs.erase(std::find(runs.begin(), runs.end(), run));
    EXPECT_FALSE(reader.ReadRun(runs[0]).empty());
    EXPECT_FALSE(reader.Exists(".Log_active"));
}

class StartFailure : public testing::TestWithParam<StartCase> {};

TEST_P(StartFailure, SaysTheCauseAndLeavesNothingBehind) {
    const StartCase& c = GetParam();
    TempDir base;
    Scene scene;
    scene.base = base.Path();
    scene.datadir = base / "data";
    fs::create_directory(scene.datadir);
    const std::string cannot = c.prepare(scene);
    if (!cannot.empty()) GTEST_SKIP() << cannot;
    const RecordReader reader(scene.datadir);
    const std::vector<std::string> runsBefore = reader.Runs();
    const std::string said = replaced(c.said, scene.datadir);

    if (c.logs) {
        std::string err;
        logsIntoANewRun(scene.datadir, runsBefore, &err);
        EXPECT_TRUE(contains(err, said)) << err;
        return;
    }

    UdpReceiver receiver;
    Process logger(commandLine(scene.datadir, receiver.Port()));
    ASSERT_EQ(logger.Wait(60), 1) << "a start that cannot log ends at once with status 1";
    EXPECT_TRUE(contains(logger.Stderr(), said)) << logger.Stderr();
    EXPECT_FALSE(contains(logger.Stdout(), "another Log instance")) << "no other logger is involved";
    EXPECT_EQ(reader.Runs(), runsBefore) << "no new run directory";
    EXPECT_EQ(reader.Exists(".Log_active"), c.markerKept);
    EXPECT_FALSE(reader.Exists(".Log_cur_run")) << "no run number recorded for a run that never was";

    c.removeCause(scene);
    logsIntoANewRun(scene.datadir, runsBefore, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, StartFailure, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
