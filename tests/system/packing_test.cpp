#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoggerProcess.h"
#include "Messages.h"
#include "Navsim.h"
#include "Process.h"
#include "RecordReader.h"
#include "TempDir.h"
#include "UdpReceiver.h"

namespace fs = std::filesystem;

namespace {

const std::string Logdump = LOGGER_TOOLS_DIR "/logdump";
const int32_t Noon = 1767268800;  // 2026-01-01T12:00:00Z

struct Result {
    int status;
    std::string out, err;
};

Result run(const std::vector<std::string>& argv, double timeout = 60) {
    Result r;
    r.status = Process::Run(argv, timeout, &r.out, &r.err);
    return r;
}

Result logdump(const std::vector<std::string>& arguments, const std::string& stopAt = "") {
    std::vector<std::string> argv;
    if (!stopAt.empty()) argv = {"/usr/bin/env", "LOGDUMP_TEST_PACK_STOP=" + stopAt};
    argv.push_back(Logdump);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What an independent zstd makes of a packed file.
std::string unpacked(const std::string& path) {
    const Result r = run({"/usr/bin/zstd", "-d", "-c", "-q", path});
    EXPECT_EQ(r.status, 0) << path << r.err;
    return r.out;
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

unsigned long fileNumber(const std::string& name) { return std::stoul(name.substr(1, 6)); }

// Records ten a second from noon, with values that differ from record to
// record, as the logger writes them.
std::string recordBytes(uint64_t first, uint64_t count) {
    std::string bytes;
    for (uint64_t s = first; s < first + count; ++s) {
        LogEntryRep r;
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        r.Epoch = TimeStamp(Noon + static_cast<int32_t>(s / 10), static_cast<int32_t>(s % 10) * 100000);
        r.sequenceNumber = static_cast<unsigned long long>(s);
        r.Hotel.RectifiedVoltage = 100.0 + static_cast<double>(s % 37);
        r.PTO.PistonDistance = Real(0.5 * static_cast<double>(s % 11));
        r.Controller = 1;
        bytes += RecordBytes(r);
    }
    return bytes;
}

// A data directory of closed runs as a stopped logger leaves it: runs of
// files of 50 records.
class Archive {
public:
    explicit Archive(int runs, int filesPerRun) {
        uint64_t sequence = 0;
        for (int r = 0; r < runs; ++r) {
            const std::string dir = Run(r);
            mkdir(dir.c_str(), 0755);
            for (int f = 0; f < filesPerRun; ++f) {
                const std::string name = "D00000" + std::to_string(f) + "_260101_1200" + std::to_string(10 + f);
                std::ofstream(dir + "/" + name, std::ios::binary) << recordBytes(sequence, 50);
                sequence += 50;
            }
            std::ofstream(dir + "/.Log_cur_file") << "D00000" << filesPerRun - 1 << "_260101_1200" << 9 + filesPerRun;
        }
        std::ofstream(_dir / ".Log_cur_run") << runs - 1;
    }
    std::string Path() const { return _dir.Path(); }
    std::string Run(int r) const { return _dir / ("R0000" + std::to_string(r)); }

private:
    TempDir _dir;
};

// What every reading mode makes of a data directory.
std::string readings(const std::string& datadir) {
    const Result verify = logdump({"--verify", "--summary", datadir});
    const Result csv = logdump({"--csv", datadir});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_EQ(csv.status, 0) << csv.err;
    return verify.out + csv.out + csv.err;
}

// A real logger writes on navsim while the packer runs: the open file is
// untouched, every file closed before the pack is packed, and every record
// reads back the same, packed or raw.
TEST(Packing, WhileALoggerWritesOnlyClosedFilesArePacked) {
    Navsim nav({"--rate", "100"});
    LoggerOptions options;
    options.realData = true;
    options.ahrsPath = options.gpsPath = nav.LinkPath();
    options.logOnStart = true;
    options.logFileSize = 28000;  // a file a second
    LoggerProcess logger(LoggerMode::Plate, options);
    const std::string rundir = logger.DataDirectory() + "/R00000";
    size_t received = 0;
    while (received < 450 && logger.Broadcasts().Receive(30)) ++received;
    ASSERT_EQ(received, 450u);

    const unsigned long currentBefore = fileNumber(contentOf(rundir + "/.Log_cur_file"));
    ASSERT_GE(currentBefore, 3u);
    std::map<std::string, std::string> closedBytes;
    for (const std::string& name : namesIn(rundir))
        if (name[0] == 'D' && fileNumber(name) < currentBefore) closedBytes[name] = contentOf(rundir + "/" + name);

    const Result pack = logdump({"--pack", logger.DataDirectory()});
    EXPECT_EQ(pack.status, 0) << pack.out << pack.err;
    const std::string current = contentOf(rundir + "/.Log_cur_file");
    for (const std::string& name : namesIn(rundir)) {
        if (name[0] != 'D') continue;
        EXPECT_FALSE(endsWith(name, ".zst.new")) << name;
        if (endsWith(name, ".zst")) {
            EXPECT_LT(fileNumber(name), fileNumber(current)) << name << " packed while open";
        }
    }
    EXPECT_TRUE(fs::exists(rundir + "/" + current)) << "the open file was packed";
    for (const auto& [name, bytes] : closedBytes) {
        EXPECT_FALSE(fs::exists(rundir + "/" + name)) << name << " left raw";
        EXPECT_EQ(unpacked(rundir + "/" + name + ".zst"), bytes) << name;
    }
    EXPECT_EQ(run({"/bin/sh", "-c", "cd '" + rundir + "' && sha256sum --quiet -c MANIFEST.sha256"}).status, 0);

    logger.Child().Signal(SIGTERM);
    ASSERT_EQ(logger.Child().Wait(30), 1) << logger.Child().Stderr();
    const std::string mixed = readings(logger.DataDirectory());
    // With the logger gone every file is closed, its last one too.
    const Result again = logdump({"--pack", logger.DataDirectory()});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    for (const std::string& name : namesIn(rundir)) {
        if (name[0] == 'D') {
            EXPECT_TRUE(endsWith(name, ".zst")) << name;
        }
    }
    EXPECT_EQ(readings(logger.DataDirectory()), mixed);
}

// The packer stopped at each step, as a kill or power cut would stop it:
// no file is lost, every reader sees each record once, and the next pack
// completes the work.
TEST(Packing, AStoppedPackLosesNothingAndTheNextPackCompletes) {
    for (const std::string point : {"written", "renamed", "manifested"}) {
        SCOPED_TRACE(point);
        Archive archive(2, 3);
        const std::string before = readings(archive.Path());
        const Result stopped = logdump({"--pack", archive.Path()}, point);
        EXPECT_EQ(stopped.status, 128 + SIGKILL) << stopped.out << stopped.err;
        // Each of the first run's files is there, raw or packed.
        for (int f = 0; f < 3; ++f) {
            const std::string raw = archive.Run(0) + "/D00000" + std::to_string(f) + "_260101_1200" + std::to_string(10 + f);
            EXPECT_TRUE(fs::exists(raw) || fs::exists(raw + ".zst")) << raw;
        }
        EXPECT_EQ(readings(archive.Path()), before);

        const Result finished = logdump({"--pack", archive.Path()});
        EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
        for (int r = 0; r < 2; ++r) {
            std::vector<std::string> data;
            for (const std::string& name : namesIn(archive.Run(r)))
                if (name[0] == 'D') data.push_back(name);
            EXPECT_EQ(data.size(), 3u);
            for (const std::string& name : data) EXPECT_TRUE(endsWith(name, ".zst")) << name;
            EXPECT_EQ(run({"/bin/sh", "-c", "cd '" + archive.Run(r) + "' && sha256sum --quiet -c MANIFEST.sha256"}).status,
                      0);
            EXPECT_EQ(contentOf(archive.Run(r) + "/MANIFEST.sha256").find(".new"), std::string::npos);
        }
        EXPECT_EQ(readings(archive.Path()), before);
    }
}

// Both twins there: the raw file is read; a packed file that differs from
// its raw twin is packed again, never trusted.
TEST(Packing, TwinsAreReadOnceAndADamagedTwinIsReplaced) {
    Archive archive(1, 2);
    const std::string before = readings(archive.Path());
    const std::string name = archive.Run(0) + "/D000000_260101_120010";
    std::ofstream(name + ".zst", std::ios::binary) << "not a zstd frame";
    std::ofstream(name + ".zst.new", std::ios::binary) << "cut short";
    EXPECT_EQ(readings(archive.Path()), before);
    const Result pack = logdump({"--pack", archive.Path()});
    EXPECT_EQ(pack.status, 0) << pack.out << pack.err;
    EXPECT_NE(pack.out.find("D000000_260101_120010.zst: differs from its raw file"), std::string::npos) << pack.out;
    EXPECT_NE(pack.out.find("D000000_260101_120010.zst.new: unfinished pack removed"), std::string::npos) << pack.out;
    EXPECT_EQ(readings(archive.Path()), before);
    EXPECT_FALSE(fs::exists(name));
}

// The replay sends a packed run's records as it sends the raw ones.
TEST(Packing, TheReplayOfAPackedRunSendsTheSameDatagrams) {
    Archive archive(1, 2);
    auto replay = [&]() {
        UdpReceiver receiver;
        const Result r = logdump({"--replay", archive.Path(), "--to", "127.0.0.1:" + std::to_string(receiver.Port()),
                                  "--rate", "1000"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> datagrams;
        while (auto d = receiver.Receive(1)) datagrams.push_back(*d);
        return datagrams;
    };
    const std::vector<std::string> raw = replay();
    ASSERT_EQ(raw.size(), 101u);  // the records and the end of the run
    ASSERT_EQ(logdump({"--pack", archive.Path()}).status, 0);
    EXPECT_EQ(replay(), raw);
}

}  // namespace
