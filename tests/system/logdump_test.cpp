/*
 * Runs the logdump tool as a child process, under a time limit, on data directories built here and
 * on UDP datagrams sent here. It compares the exact output and the exit status: 0 when all is OK,
 * even with findings; 1 when faults are found; and 2 when the input or the options are refused.
 * record makes records whose fields follow the sequence number, so that summaries can be worked
 * out by hand. writeFile stores them through RecordBytes, and DataDir lays out one run with the
 * logger's bookkeeping files. The live tests read the chosen port from logdump's first
 * standard-error line before they send anything.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Messages.h"
#include "Process.h"
#include "RecordReader.h"
#include "TempDir.h"
#include "UDP_Socket.h"

namespace {

const std::string Logdump = LOGGER_TOOLS_DIR "/logdump";
const int32_t Noon = 1767268800;  // 2026-01-01T12:00:00Z
const char* const File0 = "D000000_260101_120000";
const char* const File1 = "D000001_260101_120000";

// A record as the logger would write it, ten a second from noon, with the
// fields the summary reads.
LogEntryRep record(uint64_t sequence, uint32_t controller = 1, uint32_t state = 0) {
    // Zeroing first fixes every field not set here, and any padding, so the bytes written depend
    // only on the arguments.
    LogEntryRep r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    // Ten records a second: sequence 13 gives Noon + 1 s with 300000 in the second field, which
    // prints as 12:00:01.300000Z.
    r.Epoch = TimeStamp(Noon + static_cast<int32_t>(sequence / 10), static_cast<int32_t>(sequence % 10) * 100000);
    r.sequenceNumber = static_cast<unsigned long long>(sequence);
    // Power per record is (100 + 10s)(2 + s): 200 W for sequence 0 and 840 W for sequence 4, so
    // records 0 to 4 average 2500 / 5 = 500 W.
    r.Hotel.RectifiedVoltage = 100.0 + 10.0 * sequence;
    r.Hotel.RectifiedCurrent = 2.0 + sequence;
    // Sequence 0 leaves every PTO field zero, which logdump treats as no PTO reply, so its piston
    // value is left out: records 0 to 4 summarise as 0.5 to 2 in.
    r.PTO.PistonDistance = Real(0.5 * sequence);
    r.Controller = controller;
    r.LatchingControllerState = state;
    return r;
}

std::vector<LogEntryRep> records(std::initializer_list<uint64_t> sequences) {
    std::vector<LogEntryRep> all;
    for (uint64_t s : sequences) all.push_back(record(s));
    return all;
}

// Truncates the file, writes each record through RecordBytes, then writes the extra bytes as they
// are; the tests use this to leave a partial record.
void writeFile(const std::string& path, const std::vector<LogEntryRep>& content, const std::string& extra = "") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const LogEntryRep& r : content) out << RecordBytes(r);
    out << extra;
}

struct Result {
    int status;
    std::string out, err;
};

// Runs logdump with the arguments after its path under a 30 s limit; below, a status of −1 is
// taken to mean that logdump did not end.
Result logdump(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {Logdump};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Result r;
    r.status = Process::Run(argv, 30, &r.out, &r.err);
    return r;
}

// A data directory with one run of the given files, each a list of records.
class DataDir {
public:
    // Creates R00000 and writes the files in order. Only two names exist, File0 for the first file
    // and File1 for every later one, so callers pass one or two files. The trailing bytes follow
    // trailingFile, where SIZE_MAX means the last file.
    explicit DataDir(const std::vector<std::vector<LogEntryRep>>& files, const std::string& trailing = "",
                     size_t trailingFile = SIZE_MAX) {
        mkdir(Run().c_str(), 0755);
        if (trailingFile == SIZE_MAX) trailingFile = files.size() - 1;
        for (size_t k = 0; k < files.size(); ++k)
            writeFile(Run() + "/" + (k == 0 ? File0 : File1), files[k], k == trailingFile ? trailing : "");
        // The comment file and .Log_cur_run are written as the logger would write them, the latter
        // naming run 0.
        std::ofstream(Run() + "/.Log_comments") << "Thu Jan  1 12:00:00 2026: " << Run() << ": Start of Logging\n";
        std::ofstream(_dir / ".Log_cur_run") << "0";
    }
    std::string Path() const { return _dir.Path(); }
    std::string Run() const { return _dir / "R00000"; }

private:
    TempDir _dir;
};

// Controller and state time is the step to the next record, credited to the earlier record. Steps
// 0→1 and 1→2 are Resistive (0.2 s) and steps 2→3 and 3→4 are Latching. These split into 0.1 s in
// state 1 (Normal) and 0.1 s in state 2 (Latched). The rate is 4 steps / 0.4 s = 10 per second.
TEST(Logdump, VerifiesAndSummarisesACleanRun) {
    DataDir data({{record(0), record(1), record(2, 3, 1)}, {record(3, 3, 2), record(4, 3, 2)}});
    const std::string expected =
        "verification: 2 files, 5 records: OK\n"
        "records: 5 in 1 run\n"
        "time: 2026-01-01T12:00:00.000000Z to 2026-01-01T12:00:00.400000Z (0.400000 s)\n"
        "sample rate: 10.00 per second\n"
        "gaps: 0 (0 records missing)\n"
        "time holes: 0, steps back: 0, median step 100.0 ms\n"
        "controller Resistive: 0.200 s (50.0 %)\n"
        "controller Latching: 0.200 s (50.0 %)\n"
        "latching Normal: 0.100 s\n"
        "latching Latched: 0.100 s\n"
        "rectified power: mean 500.0 W, peak 840.0 W\n"
        "piston: 0.5 to 2 in\n";
    // The data directory, the run, and the run with a trailing slash must all give the same
    // report.
    for (const std::string& path : {data.Path(), data.Run(), data.Run() + "/"}) {
        const Result r = logdump({path});
        EXPECT_EQ(r.status, 0) << path << '\n' << r.err;
        EXPECT_EQ(r.out, expected) << path;
        EXPECT_EQ(r.err, "");
    }
}

struct VerifyCase {
    const char* what;
    std::vector<std::vector<LogEntryRep>> files;
    std::string trailing;  // bytes after the last file's records
    std::vector<std::string> options;
    int status;
    std::string expected;  // with FILE0 and FILE1 standing for the names below the data directory
    size_t trailingFile = SIZE_MAX;  // the file the trailing bytes follow; the last by default
};

// Replaces every FILE0 and FILE1 with its run-relative name; searching again from the start is
// sound because no name contains a mark.
std::string named(std::string text) {
    for (const auto& [mark, name] : {std::pair<std::string, std::string>{"FILE0", std::string("R00000/") + File0},
                                     std::pair<std::string, std::string>{"FILE1", std::string("R00000/") + File1}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), name);
    }
    return text;
}

TEST(Logdump, ReportsEachFaultOfARun) {
    // late keeps record 3's time of 0.3 s while early is set to 0.05 s, so time goes back 0.3 −
    // 0.05 = 0.25 s at sequence number 4.
    LogEntryRep late = record(3), early = record(4);
    early.Epoch = TimeStamp(Noon, 50000);
    std::vector<LogEntryRep> withHole = records({0, 1, 2, 3, 4, 5});
    // Records 4 and 5 move 2 s later, so the step from record 3 at 0.3 s to record 4 at 2.4 s is
    // the 2.100 s hole.
    for (size_t k = 4; k < 6; ++k) withHole[k].Epoch = TimeStamp(withHole[k].Epoch) + TimeStamp(2, 0);
    // Worked figures. In "gap across files", sequence 2 and sequences 5 to 8 are missing, 1 + 4 =
    // 5 records, and the step from 4 to 9 is the 0.500 s hole. A record is 280 bytes, so
    // --max-size 560 fits two records, three make 840, and 279 bytes fall short of one record.
    // Trailing bytes after a run's last file are a finding with status 0; after an earlier file
    // (trailingFile 0) they are a fault.
    const std::vector<VerifyCase> cases = {
        {"gap", {records({0, 1, 2, 5, 6})}, "", {"--verify"}, 1,
         "FILE0: 2 records missing after sequence number 2\n"
         "verification: 1 file, 5 records: 1 gap (2 records missing): FAILED\n"},
        {"gap across files", {records({0, 1}), records({3, 4, 9})}, "", {"--verify"}, 1,
         "FILE1: 1 record missing after sequence number 1\n"
         "FILE1: 4 records missing after sequence number 4\n"
         "verification: 2 files, 5 records: 2 gaps (5 records missing): FAILED\n"
         "findings: 1 time hole (longest 0.500 s, total 0.500 s)\n"},
        {"partial record within a run", {records({0, 1}), records({2, 3})}, std::string(100, '\x01'), {"--verify"}, 1,
         "FILE0: 100 bytes after the last whole record (a partial record)\n"
         "verification: 2 files, 4 records: 1 partial record: FAILED\n", 0},
        {"partial last record of a run", {records({0, 1}), records({2, 3})}, std::string(100, '\x01'), {"--verify"},
         0,
         "FILE1: 100 bytes after the last whole record (a partial last record, as an interrupted write leaves)\n"
         "verification: 2 files, 4 records: OK\n"
         "findings: 1 partial last record\n"},
        {"file cut short within its first record", {records({0, 1}), {}}, std::string(279, '\0'), {"--verify"}, 0,
         "FILE1: 279 bytes after the last whole record (a partial last record, as an interrupted write leaves)\n"
         "verification: 2 files, 2 records: OK\n"
         "findings: 1 partial last record\n"},
        {"hole in time, a finding but no fault", {withHole}, "", {"--verify"}, 0,
         "verification: 1 file, 6 records: OK\n"
         "findings: 1 time hole (longest 2.100 s, total 2.100 s)\n"},
        {"holes listed", {withHole}, "", {"--verify", "--holes"}, 0,
         "FILE0: time hole of 2.100 s after sequence number 3 (2026-01-01T12:00:00.300000Z)\n"
         "verification: 1 file, 6 records: OK\n"
         "findings: 1 time hole (longest 2.100 s, total 2.100 s)\n"},
        // A sequence number is judged once the next record is seen: the 1
        // between 2 and 3 is out of line, a late record.
        {"repeated and late", {records({0, 1, 2, 2, 1, 3, 5})}, "", {"--verify"}, 1,
         "FILE0: sequence number 2 follows 2\n"
         "FILE0: time goes back 0.100000 s at sequence number 1\n"
         "FILE0: sequence number 1 at record 4 is out of line\n"
         "FILE0: 1 record missing after sequence number 3\n"
         "verification: 1 file, 7 records: 1 gap (1 record missing), 1 record out of order, "
         "1 sequence number out of line, 1 step back in time: FAILED\n"},
        {"time going back", {{record(0), record(1), record(2), late, early}}, "", {"--verify"}, 1,
         "FILE0: time goes back 0.250000 s at sequence number 4\n"
         "verification: 1 file, 5 records: 1 step back in time: FAILED\n"},
        {"size limit", {records({0, 1, 2}), records({3})}, "", {"--verify", "--max-size", "560"}, 1,
         "FILE0: 840 bytes, over the limit of 560\n"
         "verification: 2 files, 4 records: 1 file over the size limit: FAILED\n"},
        {"files exactly at the limit", {records({0, 1}), records({2})}, "", {"--verify", "--max-size", "560"}, 0,
         "verification: 2 files, 3 records: OK\n"},
        {"empty run", {{}}, "", {}, 0, "verification: 1 file, 0 records: OK\nrecords: 0 in 0 runs\n"},
    };
    // Each case gets a fresh directory, and the path goes after the options.
    for (const VerifyCase& c : cases) {
        DataDir data(c.files, c.trailing, c.trailingFile);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(data.Path());
        const Result r = logdump(arguments);
        EXPECT_EQ(r.status, c.status) << c.what << '\n' << r.err;
        EXPECT_EQ(r.out, named(c.expected)) << c.what;
    }
}

// Steps are counted within each run, never across runs. 3 + 1 steps over 0.6 + 0.1 s give 5.71 per
// second and 0.700 s Resistive. The powers 200, 330, 480, 1280, 200 and 330 W average 470 W, and
// the 0.400 s hole is the step from 2 to 6.
TEST(Logdump, SummarisesGapsAndRunsSeparately) {
    DataDir data({records({0, 1, 2, 6})});
    mkdir((data.Path() + "/R00001").c_str(), 0755);
    writeFile(data.Path() + "/R00001/" + File0, records({0, 1}));
    const Result r = logdump({"--summary", data.Path()});
    EXPECT_EQ(r.status, 1) << "the gap is a fault";
    EXPECT_EQ(r.out,
              "records: 6 in 2 runs\n"
              "time: 2026-01-01T12:00:00.000000Z to 2026-01-01T12:00:00.100000Z (0.100000 s)\n"
              "sample rate: 5.71 per second\n"
              "gaps: 1 (3 records missing)\n"
              "time holes: 1 (longest 0.400 s), steps back: 0, median step 100.0 ms\n"
              "controller Resistive: 0.700 s (100.0 %)\n"
              "rectified power: mean 470.0 W, peak 1280.0 W\n"
              "piston: 0.5 to 3 in\n");
    EXPECT_EQ(r.err, named("FILE0: 3 records missing after sequence number 2\n"))
        << "faults go to stderr";
}

// Each refusal exits with status 2 and nothing on standard output. notes.txt is longer than a
// record but does not start with one, short.txt is shorter than one record, empty holds only
// .Log_cur_run, and missing does not exist.
TEST(Logdump, RefusesInputThatHoldsNoRecords) {
    TempDir dir;
    std::ofstream(dir / "notes.txt") << std::string(40, 'x') << "\n" << std::string(300, 'y') << "\n";
    std::ofstream(dir / "short.txt") << "hello\n";
    mkdir((dir / "empty").c_str(), 0755);
    std::ofstream(dir / "empty/.Log_cur_run") << "3";
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {dir / "notes.txt",
         "logdump: " + dir / "notes.txt" + " is not a data file (its first 280 bytes are not a record)\n"},
        {dir / "short.txt", "logdump: " + dir / "short.txt" +
                                " is not a data file (shorter than one record and not named as a data file)\n"},
        {dir / "empty", "logdump: " + dir / "empty" + " holds no runs and no data files\n"},
        {dir / "missing", "logdump: cannot read " + dir / "missing" + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Result r = logdump({c.path});
        EXPECT_EQ(r.status, 2) << c.path;
        EXPECT_EQ(r.out, "") << c.path;
        EXPECT_EQ(r.err, c.message);
    }
    // An unknown column is a usage error, also with status 2.
    const Result usage = logdump({"--columns", "Epoch,Nonsense", dir.Path()});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "logdump: no column named 'Nonsense'\nRun 'logdump --help' for the options.\n");
}

// Odd things in a data directory: each is reported and skipped, never
// waited on and never called OK; every good run is still verified and
// exported, and the exit status says something was found. Each logdump runs
// under a time limit (a FIFO read would block for ever).
struct OddCase {
    const char* what;
    // Adds the odd thing to a data directory that already holds the two good runs.
    std::function<void(const std::string& datadir)> make;
    std::vector<std::string> lines;  // what is reported, in order, before the verification line
    int status;
};

TEST(Logdump, OddFilesAreFindingsAndGoodRunsAreStillRead) {
    LogEntryRep flipped = record(2);
    // Setting bit 63 on sequence 2 gives 2 + 9223372036854775808 = 9223372036854775810, the number
    // in the expected line.
    flipped.sequenceNumber = static_cast<unsigned long long>(2 | (uint64_t(1) << 63));
    const std::vector<OddCase> cases = {
        {"FIFO named as a data file",
         [](const std::string& d) { mkfifo((d + "/R00000/D000002_260101_120001").c_str(), 0644); },
         {"R00000/D000002_260101_120001: a FIFO, not a data file: skipped"}, 1},
        {"links that loop",
         [](const std::string& d) {
             // R00001 points at the data directory itself and R00003 at itself, which the system
             // refuses as too many levels of symbolic links.
             symlink(".", (d + "/R00001").c_str());
             symlink("R00003", (d + "/R00003").c_str());
         },
         {"R00001: a link to a directory read already: skipped",
          "R00003: cannot be read (Too many levels of symbolic links): skipped"},
         1},
        {"directories named like data files",
         [](const std::string& d) {
             mkdir((d + "/R00000/D000001_x").c_str(), 0755);
             mkdir((d + "/R00000/D000002_260101_120001").c_str(), 0755);
         },
         {"R00000/D000001_x: not named as a data file: skipped",
          "R00000/D000002_260101_120001: a directory, not a data file: skipped"},
         1},
        {"stray files",
         [](const std::string& d) {
             std::ofstream(d + "/R00000/Dnotes.txt") << "notes\n";
             // 300 bytes under a data-file name: longer than a 280-byte record, but not a record.
             std::ofstream(d + "/R00000/D000007_260101_120007") << std::string(300, 'x');
         },
         {"R00000/D000007_260101_120007: not a data file (its first 280 bytes are not a record): skipped",
          "R00000/Dnotes.txt: not named as a data file: skipped"},
         1},
        {"run without data files",
         [](const std::string& d) {
             // A run directory holding only a comment file and no data files.
             mkdir((d + "/R00001").c_str(), 0755);
             std::ofstream(d + "/R00001/.Log_comments") << "x\n";
         },
         {"R00001: a run without data files"}, 1},
        {"leftover of a packing",
         [](const std::string& d) { std::ofstream(d + "/R00000/D000002_260101_120001.zst.new") << "partial"; }, {},
         0},
        {"one flipped bit in a sequence number",
         [&](const std::string& d) {
             writeFile(d + "/R00000/" + File0, {record(0), record(1), flipped, record(3), record(4)});
         },
         {"R00000/D000000_260101_120000: sequence number 9223372036854775810 at record 2 is out of line"}, 1},
    };
    for (const OddCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Two good runs, 5 and 3 records, around the odd thing.
        DataDir data({records({0, 1, 2, 3, 4})});
        // R00002 holds the second good run of three records; with R00000's five, every report must
        // count 8 records.
        mkdir((data.Path() + "/R00002").c_str(), 0755);
        writeFile(data.Path() + "/R00002/" + File0, records({0, 1, 2}));
        c.make(data.Path());

        const Result verified = logdump({"--verify", data.Path()});
        // −1 means the 30 s limit ran out, as a blocked read of the FIFO would cause.
        ASSERT_NE(verified.status, -1) << "logdump --verify did not end";
        EXPECT_EQ(verified.status, c.status) << verified.err;
        std::string expected;
        for (const std::string& line : c.lines) expected += line + "\n";
        const size_t verification = verified.out.find("verification: ");
        ASSERT_NE(verification, std::string::npos) << verified.out;
        // Everything before the verification line must be exactly the listed lines, in order, and
        // nothing more.
        EXPECT_EQ(verified.out.substr(0, verification), expected);
        const std::string summary = verified.out.substr(verification);
        EXPECT_NE(summary.find(", 8 records"), std::string::npos) << summary;
        EXPECT_NE(summary.find(c.status == 0 ? ": OK\n" : ": FAILED\n"), std::string::npos) << summary;

        const Result csv = logdump({"--csv", "--columns", "sequence_number", data.Path()});
        ASSERT_NE(csv.status, -1) << "logdump --csv did not end";
        EXPECT_EQ(csv.status, c.status) << csv.err;
        // Nine lines: the header and the 8 good records, whatever was skipped.
        EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 9) << "the header and every good record\n"
                                                                        << csv.out;
        for (const std::string& line : c.lines) EXPECT_NE(csv.err.find(line), std::string::npos) << csv.err;

        const std::string nc = data.Path() + "/out.nc";
        const Result netcdf = logdump({"--netcdf", nc, data.Path()});
        ASSERT_NE(netcdf.status, -1) << "logdump --netcdf did not end";
        // A build without netCDF says so on standard error, and the netCDF checks are then skipped
        // for that case.
        if (netcdf.err.find("built without netCDF") != std::string::npos) continue;
        EXPECT_EQ(netcdf.status, c.status) << netcdf.err;
        EXPECT_NE(netcdf.err.find("logdump: 8 records written to " + nc), std::string::npos) << netcdf.err;
    }
}

TEST(Logdump, PrintsChosenColumnsAsCsv) {
    DataDir data({{record(0), record(1, 2), record(2, 3, 3)}});
    // --raw prints stored values under the field names. Controllers appear as numbers, and
    // sequence 0 prints piston 0, where the plot test's physical CSV leaves the field empty.
    const Result r = logdump({"--raw", "--columns",
                              "Epoch,sequenceNumber,PistonDistance,RectifiedVoltage,Controller,LatchingControllerState",
                              data.Run()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Epoch,sequenceNumber,PistonDistance,RectifiedVoltage,Controller,LatchingControllerState\n"
              "2026-01-01T12:00:00.000000Z,0,0,100,1,0\n"
              "2026-01-01T12:00:00.100000Z,1,0.5,110,2,0\n"
              "2026-01-01T12:00:00.200000Z,2,1,120,3,3\n");
}

// Every field distinct, so a column that shows the wrong field is caught.
LogEntryRep everyField() {
    // Starting from record(7) gives sequence 7; moving the epoch a day earlier catches a date
    // column that shows the wrong day.
    LogEntryRep r = record(7);
    r.Epoch = TimeStamp(Noon - 86400, 123456);
    N1_Rep& n = r.Ahrs;
    n.rollAngle = short(-1);
    n.pitchAngle = short(2);
    n.yawAngleTrue = short(-3);
    n.xRateCorrected = short(4);
    n.yRateCorrected = short(5);
    n.zRateCorrected = short(6);
    n.xAccel = short(7);
    n.yAccel = short(8);
    n.zAccel = short(-3277);
    n.northVelocity = short(10);
    n.eastVelocity = short(11);
    n.downVelocity = short(12);
    n.longitudeGPS = -1480656384;
    n.latitudeGPS = 532000000;
    n.altitudeGPS = short(13);
    n.xRateTemperature = short(14);
    // Above the largest signed 32-bit value, so it must print as unsigned.
    n.timeITOW = 4000000000u;
    n.statusBits = short(15);
    HotelDataRep& h = r.Hotel;
    h.RawBatteryVoltage = 3.0;
    h.RawBatteryCurrent = 2.5;
    h.RawRectifiedVoltage = 1.25;
    h.RawRectifiedCurrent = 0.75;
    h.RawConvertedCurrent = 0.625;
    h.BatteryVoltage = 24.0;
    h.BatteryCurrent = -0.5;
    h.RectifiedVoltage = 175.375;
    h.RectifiedCurrent = 12.125;
    h.ConvertedCurrent = 7.1;
    PTO_ControllerDataRep& p = r.PTO;
    p.UpperSpringTemperature = Real(14.5);
    p.LowerSpringTemperature = Real(13.75);
    p.SeawaterTemperature = Real(11.25);
    p.IsothermalTemperature = Real(18.0);
    p.UpperSpringPressure = Real(152.5);
    p.LowerSpringPressure = Real(149.0);
    p.LoadCellForce = Real(-812.25);
    p.PistonDistance = Real(-9.5);
    p.LoadDumpVoltage = static_cast<unsigned short>(171);
    p.LoadDumpCurrent = static_cast<unsigned short>(3);
    p.LoadDumpTemperature = static_cast<unsigned short>(31);
    p.LoadDumpRelays = static_cast<unsigned short>(1);
    // The largest unsigned short, which must print as 65535.
    p.ShuntRelay = static_cast<unsigned short>(65535);
    r.ScaleFactor = 0.8;
    r.FudgeFactor = 0.6;
    r.TargetCurrent = 11.3;
    r.TargetStdv = 4.0;
    r.IntegralInterval = 300.0;
    r.IntegralGain = 0.003;
    r.ComputedStdv = 3.5;
    r.LatchingSpeed = 0.25;
    r.LatchingDuration = 1.5;
    r.LoiterDuration = 2.5;
    // NaN must print as nan.
    r.ComputedPistonSpeed = std::numeric_limits<double>::quiet_NaN();
    r.Controller = 3u;
    r.LatchingControllerState = 2u;
    return r;
}

TEST(Logdump, PrintsEveryFieldInHostValues) {
    DataDir data({{everyField()}});
    // With --csv, the CSV goes to standard output while the verification and summary reports go to
    // standard error.
    const Result r = logdump({"--csv", "--raw", "--verify", "--summary", data.Run()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string header =
        "Epoch,sequenceNumber,rollAngle,pitchAngle,yawAngleTrue,xRateCorrected,yRateCorrected,zRateCorrected,"
        "xAccel,yAccel,zAccel,northVelocity,eastVelocity,downVelocity,longitudeGPS,latitudeGPS,altitudeGPS,"
        "xRateTemperature,timeITOW,statusBits,RawBatteryVoltage,RawBatteryCurrent,RawRectifiedVoltage,"
        "RawRectifiedCurrent,RawConvertedCurrent,BatteryVoltage,BatteryCurrent,RectifiedVoltage,RectifiedCurrent,"
        "ConvertedCurrent,UpperSpringTemperature,LowerSpringTemperature,SeawaterTemperature,IsothermalTemperature,"
        "UpperSpringPressure,LowerSpringPressure,LoadCellForce,PistonDistance,LoadDumpVoltage,LoadDumpCurrent,"
        "LoadDumpTemperature,LoadDumpRelays,ShuntRelay,ScaleFactor,FudgeFactor,TargetCurrent,TargetStdv,"
        "IntegralInterval,IntegralGain,ComputedStdv,LatchingSpeed,LatchingDuration,LoiterDuration,"
        "ComputedPistonSpeed,Controller,LatchingControllerState";
    EXPECT_EQ(r.out, header + "\n"
                     "2025-12-31T12:00:00.123456Z,7,-1,2,-3,4,5,6,7,8,-3277,10,11,12,-1480656384,532000000,13,14,"
                     "4000000000,15,3,2.5,1.25,0.75,0.625,24,-0.5,175.375,12.125,7.1,14.5,13.75,11.25,18,152.5,149,"
                     "-812.25,-9.5,171,3,31,1,65535,0.8,0.6,11.3,4,300,0.003,3.5,0.25,1.5,2.5,nan,3,2\n");
    // A single record has no step, so the sample rate and median step are unknown and no
    // controller time is listed; its power is 175.375 V × 12.125 A = 2126.4 W.
    EXPECT_EQ(r.err, "verification: 1 file, 1 record: OK\n"
                     "records: 1 in 1 run\n"
                     "time: 2025-12-31T12:00:00.123456Z to 2025-12-31T12:00:00.123456Z (0.000000 s)\n"
                     "sample rate: unknown\n"
                     "gaps: 0 (0 records missing)\n"
                     "time holes: 0, steps back: 0, median step unknown\n"
                     "rectified power: mean 2126.4 W, peak 2126.4 W\n"
                     "latitude: 44.5917 to 44.5917 degrees_north\n"
                     "longitude: -124.107 to -124.107 degrees_east\n"
                     "piston: -9.5 to -9.5 in\n")
        << "with --verify and --summary the report goes to stderr";
}

TEST(Logdump, DecodesLiveDatagramsTheSameWay) {
    // Port 0 lets the system choose the port, which is then read back from logdump's first line.
    Process dump({Logdump, "--udp", "0", "--bind", "127.0.0.1", "--columns", "sequenceNumber,RectifiedVoltage",
                  "--verify"});
    // The line may be seen half written; nothing else reaches standard error before the first datagram.
    ASSERT_TRUE(dump.WaitForOutput("logdump: receiving on 127.0.0.1:", 20, true)) << dump.Stderr();
    // Waiting for the line end ensures the whole port number has arrived before it is parsed.
    ASSERT_TRUE(dump.WaitForOutput("\n", 20, true)) << dump.Stderr();
    const std::string first = dump.Stderr();
    const uint16_t port = static_cast<uint16_t>(std::stoi(first.substr(first.rfind(':') + 1)));

    UDP_Socket socket;
    // Sequence 2 is left out to make a gap. Then come a 100-byte datagram that is not a record and
    // an empty datagram, which ends reception for a non-following logdump.
    for (uint64_t s : {0, 1, 3}) {
        const LogEntryRep r = record(s);
        socket.SendTo(&r, sizeof r, "127.0.0.1", port);
    }
    const std::string odd(100, 'x');
    socket.SendTo(odd.data(), static_cast<uint32_t>(odd.size()), "127.0.0.1", port);
    socket.SendTo("", 0, "127.0.0.1", port);

    // Status 1 comes from the gap and from the datagram that is not a record; the empty datagram
    // is not among the 4 counted.
    EXPECT_EQ(dump.Wait(20), 1);
    EXPECT_EQ(dump.Stdout(), "sequence_number,rectified_voltage_V\n0,100\n1,110\n3,130\n");
    // The gap is judged once the next record or the end shows it is no
    // single number out of line.
    EXPECT_EQ(dump.Stderr(), first +
                                 "datagram 4: 100 bytes, not a record\n"
                                 "datagram 3: 1 record missing after sequence number 1\n"
                                 "verification: 4 datagrams, 3 records: 1 gap (1 record missing), "
                                 "1 datagram not a record: FAILED\n");
}

// A shore station listens for months: the end datagram of one logger run,
// and a restart that counts from 0 without one, are not the end of it.
TEST(Logdump, FollowsTheBroadcastAcrossLoggerRestarts) {
    // With --follow, end datagrams and restarts do not stop it; with --idle 1 it must end by
    // itself, with status 0, within Wait's 30 s.
    Process dump({Logdump, "--udp", "0", "--bind", "127.0.0.1", "--follow", "--idle", "1", "--columns",
                  "sequence_number", "--verify"});
    ASSERT_TRUE(dump.WaitForOutput("logdump: receiving on 127.0.0.1:", 20, true)) << dump.Stderr();
    ASSERT_TRUE(dump.WaitForOutput("\n", 20, true)) << dump.Stderr();
    const std::string first = dump.Stderr();
    const uint16_t port = static_cast<uint16_t>(std::stoi(first.substr(first.rfind(':') + 1)));

    UDP_Socket socket;
    const auto send = [&](std::initializer_list<uint64_t> sequences) {
        for (uint64_t s : sequences) {
            const LogEntryRep r = record(s);
            socket.SendTo(&r, sizeof r, "127.0.0.1", port);
        }
    };
    send({0, 1});
    // The empty datagram is not counted, which gives 7 datagrams for the 7 records.
    socket.SendTo("", 0, "127.0.0.1", port);  // an orderly end
    send({0, 1, 2});
    // Counting from 0 again after 2 is taken as a restart: no gap and no step back in time are
    // reported.
    send({0, 1});  // a restart after a crash
    EXPECT_EQ(dump.Wait(30), 0) << dump.Stderr();
    EXPECT_EQ(dump.Stdout(), "sequence_number\n0\n1\n0\n1\n2\n0\n1\n");
    EXPECT_EQ(dump.Stderr(), first + "verification: 7 datagrams, 7 records: OK\n");
}

// Stopped by the service manager, a follower still says what it received.
TEST(Logdump, AFollowerStoppedBySigtermPrintsItsVerification) {
    // Without --idle, this follower ends only when signalled.
    Process dump({Logdump, "--udp", "0", "--bind", "127.0.0.1", "--follow", "--columns", "sequence_number"});
    ASSERT_TRUE(dump.WaitForOutput("logdump: receiving on 127.0.0.1:", 20, true)) << dump.Stderr();
    ASSERT_TRUE(dump.WaitForOutput("\n", 20, true)) << dump.Stderr();
    const std::string first = dump.Stderr();
    const uint16_t port = static_cast<uint16_t>(std::stoi(first.substr(first.rfind(':') + 1)));
    UDP_Socket socket;
    for (uint64_t s : {0, 1}) {
        const LogEntryRep r = record(s);
        socket.SendTo(&r, sizeof r, "127.0.0.1", port);
    }
    // Both records must be printed before the signal, so the verification is sure to count them.
    ASSERT_TRUE(dump.WaitForOutput("1\n", 20, false)) << dump.Stdout();
    dump.Signal(SIGTERM);
    // A stop by SIGTERM still exits 0 and prints the verification line.
    EXPECT_EQ(dump.Wait(30), 0) << dump.Stderr();
    EXPECT_EQ(dump.Stdout(), "sequence_number\n0\n1\n");
    EXPECT_EQ(dump.Stderr(), first + "verification: 2 datagrams, 2 records: OK\n");
}

// Only where gnuplot is installed: a test does not install packages.
TEST(PlotRun, TurnsARunIntoAPng) {
    // command -v exits non-zero when gnuplot is not on the path.
    if (Process::Run({"/bin/sh", "-c", "command -v gnuplot"}, 10) != 0) GTEST_SKIP() << "gnuplot is not installed";
    std::vector<LogEntryRep> run;
    // 50 records: the first 25 with controller 1 and state 0, the rest with controller 3 and state
    // 1 + k % 3.
    for (uint64_t k = 0; k < 50; ++k) run.push_back(record(k, k < 25 ? 1 : 3, k < 25 ? 0 : 1 + k % 3));
    DataDir data({run});
    const std::string png = data.Path() + "/run.png";
    const std::string plot = std::string(LOGGER_SCRIPTS_DIR) + "/plot-run.sh";
    std::string out, err;
    // env sets LOGDUMP so that the script runs this build's logdump.
    EXPECT_EQ(Process::Run({"/usr/bin/env", "LOGDUMP=" + Logdump, plot, data.Run(), png}, 60, &out, &err), 0) << err;
    EXPECT_EQ(out, "plot-run: " + png + " (50 records from " + data.Run() + ")\n");
    std::ifstream image(png, std::ios::binary);
    char magic[8] = {};
    image.read(magic, sizeof magic);
    // The 8-byte signature that every PNG file begins with.
    EXPECT_EQ(std::string(magic, sizeof magic), std::string("\x89PNG\r\n\x1a\n", 8));
    // The data drawn: physical values; the sample without a PTO reply (the
    // first, whose box fields are all zero) has no piston value, not 0.
    std::ifstream drawn(data.Path() + "/run.csv");
    // run.csv is read from the directory of the PNG, where the script leaves the data it drew.
    std::string header, first, second;
    std::getline(drawn, header);
    std::getline(drawn, first);
    std::getline(drawn, second);
    EXPECT_EQ(header, "time,piston_in,rectified_voltage_V,target_current_A,rectified_current_A,rectified_power_W,"
                      "controller,latching_state");
    // Sequence 0 has an empty piston and 100 V × 2 A = 200 W; sequence 1 has 0.5 in and 110 × 3 =
    // 330 W.
    EXPECT_EQ(first, "2026-01-01T12:00:00.000000Z,,100,0,2,200,1,0");
    EXPECT_EQ(second, "2026-01-01T12:00:00.100000Z,0.5,110,0,3,330,1,0");
}

}  // namespace
