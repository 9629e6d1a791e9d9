#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Log.h"
#include "OutputCapture.h"
#include "Pattern.h"
#include "RecordReader.h"
#include "TempDir.h"
#include "TimeStamp.h"

namespace {

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string replaced(std::string text, const std::string& datadir) {
    const std::string mark = "<d>";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + datadir.size()))
        text.replace(at, mark.size(), datadir);
    return text;
}

// Runs action and returns the text it throws, or "" if it throws nothing.
std::string thrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::string& failure) {
        return failure;
    }
    return "";
}

std::string processIdLine() { return std::to_string(getpid()) + "\n"; }

struct LayoutCase {
    const char* name;
    // Prepares the scene under a fresh parent directory; may move the data
    // directory elsewhere (it starts as <parent>/data, not yet created).
    std::function<void(const std::string& parent, std::string& datadir)> prepare;
    std::string run;      // run directory the constructor opens, "" when it fails
    std::string failure;  // thrown text, <d> standing for the data directory
    std::string output;   // standard output
    std::string marker;   // marker afterwards: "<pid>" ours, "<kept>" left as it was, "" none
    // The braces let a case leave it out without -Wmissing-field-initializers.
    std::string errors{};  // NOLINT(readability-redundant-member-init): standard error, <d> for the data directory
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LogLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(LogLayout, Construction) {
    const LayoutCase& c = GetParam();
    TempDir parent;
    std::string datadir = parent / "data";
    c.prepare(parent.Path(), datadir);
    const RecordReader reader(datadir);

    TimeStamp before, after;
    before.Now();
    std::unique_ptr<Log> log;
    std::string failure;
    std::string output, errors;
    {
        OutputCapture out(1), err(2);
        failure = thrownBy([&] { log = std::make_unique<Log>(datadir, 1000, false); });
        output = out.Text();
        errors = err.Text();
    }
    after.Now();

    EXPECT_EQ(failure, replaced(c.failure, datadir));
    EXPECT_EQ(output, replaced(c.output, datadir));
    EXPECT_EQ(errors, replaced(c.errors, datadir));
    if (c.marker.empty())
        EXPECT_FALSE(reader.Exists(".Log_active"));
    else if (c.marker == "<kept>")
        EXPECT_TRUE(reader.Exists(".Log_active"));
    else if (c.marker == "<pid>")
        EXPECT_EQ(reader.Text(".Log_active"), processIdLine());
    else
        EXPECT_EQ(reader.Text(".Log_active"), c.marker);
    if (c.run.empty()) return;

    ASSERT_TRUE(log);
    struct stat runFile {};
    // One that is not a plain file is left alone.
    if (lstat((datadir + "/.Log_cur_run").c_str(), &runFile) == 0 && S_ISREG(runFile.st_mode)) {
        EXPECT_EQ(reader.Text(".Log_cur_run"), std::to_string(std::stoul(c.run.substr(1))));
    }
    const std::vector<std::string> runs = reader.Runs();
    EXPECT_NE(std::find(runs.begin(), runs.end(), c.run), runs.end());
    const std::vector<std::string> files = reader.Files(c.run);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0] == "D000000_" + before.TimeToString("%y%m%d_%H%M%S", false) ||
                files[0] == "D000000_" + after.TimeToString("%y%m%d_%H%M%S", false))
        << files[0];
    EXPECT_EQ(reader.Text(c.run + "/" + files[0]), "");
    EXPECT_EQ(reader.Text(c.run + "/.Log_cur_file"), files[0]);
    EXPECT_EQ(log->CurrentRunAsString(), c.run.substr(1));
    EXPECT_EQ(log->CurrentFileAsString(), "000000");
}

void nothing(const std::string&, std::string&) {}
void createData(const std::string&, std::string& datadir) { mkdir(datadir.c_str(), 0755); }
std::function<void(const std::string&, std::string&)> withFile(const std::string& name, const std::string& text) {
    return [=](const std::string& parent, std::string& datadir) {
        createData(parent, datadir);
        writeFile(datadir + "/" + name, text);
    };
}
std::function<void(const std::string&, std::string&)> withDirectory(const std::string& name) {
    return [=](const std::string& parent, std::string& datadir) {
        createData(parent, datadir);
        mkdir((datadir + "/" + name).c_str(), 0755);
    };
}
std::function<void(const std::string&, std::string&)> withFifo(const std::string& name) {
    return [=](const std::string& parent, std::string& datadir) {
        createData(parent, datadir);
        mkfifo((datadir + "/" + name).c_str(), 0644);
    };
}
// Run directories, and .Log_cur_run holding runFile unless it is null.
std::function<void(const std::string&, std::string&)> withRuns(std::vector<std::string> runs,
                                                               const char* runFile = nullptr) {
    return [=](const std::string& parent, std::string& datadir) {
        createData(parent, datadir);
        for (const std::string& run : runs) mkdir((datadir + "/" + run).c_str(), 0755);
        if (runFile != nullptr) writeFile(datadir + "/.Log_cur_run", runFile);
    };
}

const std::string MarkerUnreadable =
    "Log: another Log instance (process \?\?\?\?) appears to be using '<d>' to save data.";
const std::string MarkerExists = "Log: try_opening_active_file: can't create '<d>/.Log_active' (File exists)";
const std::string NoRunNumber = "Log: '<d>/.Log_cur_run' holds no run number: ignored\n";

INSTANTIATE_TEST_SUITE_P(
    Table, LogLayout,
    testing::Values(
        LayoutCase{"FreshDirectory", createData, "R00000", "", "", "<pid>"},
        LayoutCase{"MissingDirectoryIsCreated", nothing, "R00000", "", "", "<pid>"},
        LayoutCase{"MissingParent",
                   [](const std::string& parent, std::string& datadir) { datadir = parent + "/absent/data"; }, "",
                   "Log: can't create datadir '<d>' (No such file or directory) ", "", ""},
        LayoutCase{"PathIsAFile", [](const std::string&, std::string& datadir) { writeFile(datadir, "x"); }, "",
                   "Log: datadir '<d>' exists, but is not a directory!", "", ""},
        LayoutCase{"PathCannotBeExamined",
                   [](const std::string& parent, std::string& datadir) {
                       writeFile(parent + "/plain", "x");
                       datadir = parent + "/plain/data";
                   },
                   "", "Log: bad stat on datadir '<d>' (Not a directory) ", "", ""},
        LayoutCase{"RunNumberFromFile", withFile(".Log_cur_run", "41"), "R00042", "", "", "<pid>"},
        LayoutCase{"RunNumberIsAMinimumWidth", withFile(".Log_cur_run", "99999"), "R100000", "", "", "<pid>"},
        LayoutCase{"RunNumberNotANumber", withFile(".Log_cur_run", "none"), "R00000", "", "", "<pid>", NoRunNumber},
        // A cut may leave .Log_cur_run empty or behind the run directories:
        // the next run comes after both, and no run is written into twice.
        LayoutCase{"RunDirectoryExists", withDirectory("R00000"), "R00001", "", "", "<pid>"},
        LayoutCase{"RunNumberFileEmpty", withRuns({"R00002"}, ""), "R00003", "", "", "<pid>", NoRunNumber},
        LayoutCase{"RunNumberFileBehind", withRuns({"R00007"}, "4"), "R00008", "", "", "<pid>",
                   "Log: '<d>/.Log_cur_run' names run 4, below the existing run R00007: ignored\n"},
        LayoutCase{"RunNumberFileAhead", withFile(".Log_cur_run", "12"), "R00013", "", "", "<pid>"},
        // Run numbers never block a start: a damaged .Log_cur_run is said
        // and passed over, never waited on, and a run at the top of the
        // numbers sends the next one to the lowest free number.
        LayoutCase{"RunNumberFileIsADirectory", withDirectory(".Log_cur_run"), "R00000", "", "", "<pid>",
                   "Log: '<d>/.Log_cur_run' is not a regular file: ignored\n"},
        LayoutCase{"RunNumberFileIsAFifo", withFifo(".Log_cur_run"), "R00000", "", "", "<pid>",
                   "Log: '<d>/.Log_cur_run' is not a regular file: ignored\n"},
        LayoutCase{"RunNumberFileAtTheTop", withRuns({"R00000"}, "4294967295"), "R00001", "", "", "<pid>",
                   "Log: '<d>/.Log_cur_run' names run 4294967295, which leaves no next run: ignored\n"},
        LayoutCase{"RunNumberFileTooLarge", withRuns({"R00003"}, "99999999999"), "R00004", "", "", "<pid>",
                   NoRunNumber},
        LayoutCase{"TopRunExists", withRuns({"R00000", "R00001", "R00003", "R4294967295"}, "4294967295"), "R00002",
                   "", "", "<pid>",
                   "Log: run R4294967295 exists: the next run is the lowest free number, R00002\n"},
        // A marker nobody holds was left by a writer that died: taken over.
        LayoutCase{"MarkerOfADeadProcess", withFile(".Log_active", "4242\n"), "R00000", "", "", "<pid>",
                   "Log: taking over the marker of process 4242, which is no longer running\n"},
        LayoutCase{"MarkerEmpty", withFile(".Log_active", ""), "R00000", "", "", "<pid>",
                   "Log: taking over the marker of process ????, which is no longer running\n"},
        LayoutCase{"MarkerOfThisProcess", withFile(".Log_active", std::to_string(getpid()) + "\n"), "R00000", "", "",
                   "<pid>",
                   "Log: taking over the marker of process " + std::to_string(getpid()) +
                       ", which is no longer running\n"},
        // Root reads every file, so unreadable markers are made otherwise: a
        // link to nothing cannot be opened, a directory gives no word.
        LayoutCase{"MarkerIsADanglingLink",
                   [](const std::string& parent, std::string& datadir) {
                       createData(parent, datadir);
                       symlink((parent + "/nowhere").c_str(), (datadir + "/.Log_active").c_str());
                   },
                   "", "Log: try_opening_active_file: can't open '<d>/.Log_active' (Too many levels of symbolic links)",
                   "", "<kept>"},
        // What is not a marker is no other logger: the refusal says what
        // it is, and names nobody.
        LayoutCase{"MarkerIsADirectory", withDirectory(".Log_active"), "",
                   "Log: try_opening_active_file: can't open '<d>/.Log_active' (Is a directory)", "", "<kept>"},
        LayoutCase{"MarkerIsAFifo", withFifo(".Log_active"), "",
                   "Log: try_opening_active_file: '<d>/.Log_active' is not a regular file; remove it to log", "",
                   "<kept>"}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct RotationCase {
    const char* name;
    uint32_t limit;
    std::vector<size_t> blocks;
    std::vector<int> results;       // of each SaveData
    std::vector<size_t> fileSizes;  // of each data file afterwards
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class LogRotation : public testing::TestWithParam<RotationCase> {};

TEST_P(LogRotation, BlocksAreNeverSplitAndFilesNeverPassTheLimit) {
    const RotationCase& c = GetParam();
    TempDir dir;
    Log log(dir.Path(), c.limit, false);
    std::string all;
    std::vector<int> results;
    for (size_t k = 0; k < c.blocks.size(); ++k) {
        const std::string block(c.blocks[k], static_cast<char>('A' + k));
        results.push_back(log.SaveData(block.data(), block.size()));
        all += block;
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(log.TotalBytes(), all.size());
    EXPECT_EQ(log.CurrentFile() + 1, c.fileSizes.size());
    EXPECT_EQ(log.BytesInCurrentFile(), c.fileSizes.back());
    log.Flush();

    const RecordReader reader(dir.Path());
    std::vector<size_t> sizes;
    std::string stored;
    for (const std::string& file : reader.Files("R00000")) {
        const std::string bytes = reader.Text("R00000/" + file);
        sizes.push_back(bytes.size());
        stored += bytes;
    }
    EXPECT_EQ(sizes, c.fileSizes);
    EXPECT_EQ(stored, all);
    EXPECT_EQ(reader.Text("R00000/.Log_cur_file"), reader.Files("R00000").back());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogRotation,
    testing::Values(
        RotationCase{"OneRecordPerFile", 280, {280, 280, 280}, {0, 1, 1}, {280, 280, 280}},
        RotationCase{
            "ThreeRecordsPerFile", 1000, {280, 280, 280, 280, 280, 280, 280}, {0, 0, 0, 1, 0, 0, 1}, {840, 840, 280}},
        RotationCase{"BlockAsLargeAsTheLimit", 1000, {1000, 1000}, {0, 1}, {1000, 1000}},
        RotationCase{"ZeroBytesChangeNothing", 1000, {0, 280, 0}, {0, 0, 0}, {280}}),
    [](const testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.name); });

TEST(LogSaveData, ABlockLargerThanTheLimitIsRefused) {
    TempDir dir;
    Log log(dir.Path(), 1000, false);
    const std::string block(1001, 'x');
    EXPECT_EQ(thrownBy([&] { log.SaveData(block.data(), block.size()); }), "Log: save_data: amtb (1001) too big");
    EXPECT_EQ(log.BytesInCurrentFile(), 0u);
    EXPECT_EQ(log.TotalBytes(), 0u);
}

const Pattern CommentLine("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}: (.*)");

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::string line;
    for (char ch : text) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        result.push_back(line);
        line.clear();
    }
    EXPECT_EQ(line, "") << "text does not end with a newline";
    return result;
}

// What follows the ctime stamp of each line, checking the stamp on the way.
std::vector<std::string> commentsOf(const std::string& text) {
    std::vector<std::string> result;
    for (const std::string& line : lines(text)) {
        const Pattern::Groups match = CommentLine.Match(line);
        EXPECT_FALSE(match.empty()) << line;
        result.push_back(match.size() > 1 ? match[1] : line);
    }
    return result;
}

TEST(LogComment, LinesGoToBothCommentFilesWithTheRunPath) {
    TempDir dir;
    const RecordReader reader(dir.Path());
    {
        Log log(dir.Path(), 1000, true);
        log.NextRun();
        log.NextRun();
        log.NextRun();
        log.Comment(std::string("hello"));
        EXPECT_EQ(reader.Text("R00003/.Log_comments"), lines(reader.Text(".Log_comments")).back() + "\n");
    }
    const std::string r0 = dir / "R00000", r3 = dir / "R00003";
    EXPECT_EQ(commentsOf(reader.Text(".Log_comments")),
              (std::vector<std::string>{r0 + ": init", r3 + ": hello", r3 + ": close"}));
    EXPECT_EQ(commentsOf(reader.Text("R00003/.Log_comments")),
              (std::vector<std::string>{r3 + ": hello", r3 + ": close"}));
    EXPECT_EQ(commentsOf(reader.Text("R00000/.Log_comments")), (std::vector<std::string>{r0 + ": init"}));
    EXPECT_EQ(reader.Text(".Log_cur_run"), "3");
}

TEST(LogClose, RemovesTheMarkerOnceAndReportsEveryLaterAttempt) {
    TempDir dir;
    const RecordReader reader(dir.Path());
    OutputCapture out(1);
    {
        Log log(dir.Path(), 1000, false);
        const std::string record(280, 'r');
        log.SaveData(record.data(), record.size());
        log.Close();
        EXPECT_FALSE(reader.Exists(".Log_active"));
        EXPECT_EQ(reader.ReadRun("R00000").size(), 1u) << "closing writes out the buffered record";
        EXPECT_EQ(out.Text(), "");
        log.Close();
        EXPECT_EQ(out.Text(), "Removing: " + dir / ".Log_active" + "\n");
        // A closed log still comments and starts new runs, without a marker.
        log.Comment("End of Logging");
        log.NextRun();
        EXPECT_FALSE(reader.Exists(".Log_active"));
    }
    EXPECT_EQ(out.Text(), "Removing: " + dir / ".Log_active" + "\n" + "Removing: " + dir / ".Log_active" + "\n");
    EXPECT_EQ(reader.Runs(), (std::vector<std::string>{"R00000", "R00001"}));
}

// Files may grow no further than the limit set here (SIGXFSZ ignored, so
// writes fail with EFBIG instead); write failures are provoked without
// filling a disk. Nothing inside the scope may write to a regular file.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_saved);
        _handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_saved);
        (void)signal(SIGXFSZ, _handler);
    }

private:
    rlimit _saved;
    sighandler_t _handler;
};

TEST(LogWriteFailures, AMarkerWithoutItsIdIsRemovedAgain) {
    TempDir dir;
    std::string markerFailure;
    {
        FileSizeLimit limit(0);
        markerFailure = thrownBy([&] { Log log(dir.Path(), 100000, false); });
    }
    EXPECT_EQ(markerFailure,
              "Log: try_opening_active_file: bad write to '" + dir / ".Log_active" + "' (File too large)");
    EXPECT_FALSE(RecordReader(dir.Path()).Exists(".Log_active")) << "an id-less marker would block later starts";
}

// A run that cannot start is taken back whole: no run directory, no
// marker, .Log_cur_run as it was; the next start gets that number.
TEST(LogWriteFailures, ARunThatCannotStartIsTakenBack) {
    TempDir dir;
    mkdir((dir / "R00004").c_str(), 0755);
    writeFile(dir / ".Log_cur_run", "4");
    std::string failure;
    {
        // Room for the marker's id, not for the name in .Log_cur_file.
        FileSizeLimit limit(12);
        failure = thrownBy([&] { Log log(dir.Path(), 100000, false); });
    }
    EXPECT_EQ(failure, "Log: next_file: can't open '" + dir / "R00005/.Log_cur_file" + "' (File too large)");
    const RecordReader reader(dir.Path());
    EXPECT_EQ(reader.Runs(), std::vector<std::string>{"R00004"});
    EXPECT_FALSE(reader.Exists(".Log_active"));
    EXPECT_EQ(reader.Text(".Log_cur_run"), "4");
    Log next(dir.Path(), 100000, false);
    EXPECT_EQ(next.CurrentRunAsString(), "00005");
}

// A write that fails part way leaves the file on its last whole block, and
// the blocks lost are not counted.
TEST(LogWriteFailures, AFailedWriteOutCutsBackToTheLastWholeBlock) {
    TempDir dir;
    Log log(dir.Path(), 100000, false);
    std::string blocks;
    for (char c = 'a'; c < 'e'; ++c) {
        const std::string block(280, c);
        log.SaveData(block.data(), block.size());
        blocks += block;
    }
    std::string failure;
    {
        FileSizeLimit limit(1000);
        failure = thrownBy([&] { log.Flush(); });
    }
    EXPECT_EQ(failure, "Log: next_file: error: File too large");
    const RecordReader reader(dir.Path());
    EXPECT_EQ(reader.Text("R00000/" + reader.Files("R00000")[0]), blocks.substr(0, 840));
    EXPECT_EQ(log.BytesInCurrentFile(), 840u);
    EXPECT_EQ(log.TotalBytes(), 840u);
}

TEST(LogSync, ARemovedDataFileIsReported) {
    TempDir dir;
    Log log(dir.Path(), 100000, false);
    const std::string block(280, 'r');
    log.SaveData(block.data(), block.size());
    log.Sync();
    const RecordReader reader(dir.Path());
    const std::string file = dir / "R00000" + "/" + reader.Files("R00000")[0];
    ASSERT_EQ(unlink(file.c_str()), 0);
    EXPECT_EQ(thrownBy([&] { log.Sync(); }), "Log: data file '" + file + "' was removed");
}

// A marker whose writer lives keeps every other writer out, for as long as
// the writer logs there, across its runs.
TEST(LogMarker, AWriterThatLivesKeepsItsMarker) {
    TempDir dir;
    const std::string refusal =
        "Log: another Log instance (process " + std::to_string(getpid()) + ") appears to be using '" + dir.Path() +
        "' to save data.";
    Log first(dir.Path(), 100000, false);
    for (int run = 0; run < 2; ++run) {
        OutputCapture out(1);
        EXPECT_EQ(thrownBy([&] { Log second(dir.Path(), 100000, false); }), replaced(MarkerExists, dir.Path()));
        EXPECT_EQ(out.Text(), refusal);
        first.NextRun();
    }
    EXPECT_EQ(RecordReader(dir.Path()).Text(".Log_active"), processIdLine());
    first.Close();
    Log later(dir.Path(), 100000, false);
    EXPECT_EQ(later.CurrentRunAsString(), "00003");
}

std::string programOf(const std::string& process) {
    char target[4096] = {};
    if (readlink(("/proc/" + process + "/exe").c_str(), target, sizeof target - 1) <= 0) return "";
    return target;
}

// A marker without a lock names its writer only by id: a running process
// of this same program still counts as its writer, any other does not.
TEST(LogMarker, AnUnlockedMarkerNamingARunningProcess) {
    const pid_t sameProgram = fork();
    if (sameProgram == 0) {
        pause();
        _exit(0);
    }
    const pid_t otherProgram = fork();
    if (otherProgram == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(sameProgram, 0);
    ASSERT_GT(otherProgram, 0);
    const std::string ours = programOf("self"), child = programOf(std::to_string(sameProgram));
    if (ours != child) {
        kill(sameProgram, SIGKILL);
        kill(otherProgram, SIGKILL);
        waitpid(sameProgram, nullptr, 0);
        waitpid(otherProgram, nullptr, 0);
        GTEST_SKIP() << "under a user-mode emulator another process's program shows as the emulator (" << child
                     << ")";
    }
    // The child has run exec once its program is no longer this one.
    for (int k = 0; k < 500; ++k) {
        if (programOf(std::to_string(otherProgram)).find("sleep") != std::string::npos) break;
        usleep(10000);
    }
    TempDir held, stale;
    writeFile(held / ".Log_active", std::to_string(sameProgram) + "\n");
    writeFile(stale / ".Log_active", std::to_string(otherProgram) + "\n");
    std::string heldFailure, staleFailure, errors;
    {
        OutputCapture out(1), err(2);
        heldFailure = thrownBy([&] { Log log(held.Path(), 100000, false); });
        staleFailure = thrownBy([&] { Log log(stale.Path(), 100000, false); });
        errors = err.Text();
    }
    kill(sameProgram, SIGKILL);
    kill(otherProgram, SIGKILL);
    waitpid(sameProgram, nullptr, 0);
    waitpid(otherProgram, nullptr, 0);
    EXPECT_EQ(heldFailure, replaced(MarkerExists, held.Path()));
    EXPECT_EQ(RecordReader(held.Path()).Text(".Log_active"), std::to_string(sameProgram) + "\n");
    EXPECT_EQ(staleFailure, "");
    EXPECT_EQ(errors, "Log: taking over the marker of process " + std::to_string(otherProgram) +
                          ", which is no longer running\n");
}

// After a failed write the stream stays failed, so each failure gets a log
// of its own.
TEST(LogWriteFailures, LateWriteAndFlushFailures) {
    TempDir writing, flushing;
    Log direct(writing.Path(), 100000, false), buffered(flushing.Path(), 100000, false);
    const std::string small(280, 's'), large(20000, 'L');
    std::string writeFailure, flushFailure;
    int result = -1;
    {
        FileSizeLimit limit(100);
        // A block larger than the stream's buffer goes to the file at once.
        writeFailure = thrownBy([&] { direct.SaveData(large.data(), large.size()); });
        result = buffered.SaveData(small.data(), small.size());
        flushFailure = thrownBy([&] { buffered.Flush(); });
    }
    EXPECT_EQ(writeFailure, "Log: save_data: bad write: File too large");
    EXPECT_EQ(direct.BytesInCurrentFile(), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(flushFailure, "Log: next_file: error: File too large");
}

}  // namespace
