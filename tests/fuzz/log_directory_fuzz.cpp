// The data-directory writer over whatever an earlier run, a crash or an
// operator left in the directory: a run-number file with any content, a
// marker, run directories or plain files where runs would go, old comment
// files. Then a few saves, rotations, new runs and closes. Whatever it
// finds, the writer must not lose or change anything that was there (old
// comments may only grow; a marker nobody holds may be taken over and so be
// gone afterwards), must create nothing outside the runs it opens and the
// marker it removes again (a run that could not start is taken back), must
// open every run past the number in the run-number file and past every run
// directory (the lowest free number once a run R4294967295 exists), and
// every block it accepted must be in the data file it named, whole, with no
// file over the size limit.
//
// Input: one byte of settings (bit 0: the data directory is missing; bit 1:
// a plain file stands in its place; bit 2: default comments), then state
// operations up to the opening of the writer, then operations on it.
//   state: 0 len bytes  .Log_cur_run holds the bytes
//          1 len bytes  .Log_active holds the bytes
//          2 n(4)       run directory R<n> with an old data file and its name
//          3 n(4)       plain file named R<n>
//          4            .Log_cur_run is a directory
//          5 len bytes  .Log_comments holds the bytes
//          6 limit(2)   open the writer with this size limit
//   writer: 0 k         save a block of 8*k bytes
//           1           save one 280-byte record
//           2           next run
//           3           next file
//           4           flush
//           5 len bytes comment
//           6           close
// Lengths are one byte, numbers big-endian. Everything happens in a scratch
// directory of its own, emptied after every input.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "Log.h"

namespace {

const size_t MostBytesSaved = size_t(64) * 1024;
const size_t RecordSize = 280;

std::string scratch;

struct Entry {
    bool directory;
    std::string content;
};
typedef std::map<std::string, Entry> Tree;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Every entry under the scratch directory, by path relative to it.
Tree* collecting;
int collect(const char* path, const struct stat* status, int, struct FTW*) {
    const std::string relative = std::string(path).substr(scratch.size());
    if (relative.empty()) return 0;
    // Only what the writer and this target make: files and directories.
    FUZZ_CHECK(S_ISDIR(status->st_mode) || S_ISREG(status->st_mode));
    (*collecting)[relative] = Entry{S_ISDIR(status->st_mode) != 0, S_ISREG(status->st_mode) ? readFile(path) : ""};
    return 0;
}

Tree snapshot() {
    Tree tree;
    collecting = &tree;
    FUZZ_CHECK(nftw(scratch.c_str(), collect, 16, FTW_PHYS) == 0);
    return tree;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return path == scratch ? 0 : ::remove(path); }

void emptyScratch() { FUZZ_CHECK(nftw(scratch.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0); }

std::string runName(uint32_t run) {
    char name[16];
    (void)std::snprintf(name, sizeof name, "R%05u", static_cast<unsigned>(run));
    return name;
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : _data(data), _size(size), _position(0) {}
    bool Empty() const { return _position >= _size; }
    uint8_t Byte() { return Empty() ? 0 : _data[_position++]; }
    uint32_t Number(int bytes) {
        uint32_t n = 0;
        for (int k = 0; k < bytes; ++k) n = n << 8 | Byte();
        return n;
    }
    std::string Text() {
        const size_t wanted = Byte();
        const size_t length = wanted < _size - _position ? wanted : _size - _position;
        std::string text(reinterpret_cast<const char*>(_data + _position), length);
        _position += length;
        return text;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _position;
};

// Lays out the directory as the input says, up to the opening of the writer;
// false when the input ends first.
bool prepare(Input& in, const std::string& datadir, uint32_t& limit) {
    while (!in.Empty()) {
        switch (in.Byte() % 7) {
            case 0: writeFile(datadir + "/.Log_cur_run", in.Text()); break;
            case 1: writeFile(datadir + "/.Log_active", in.Text()); break;
            case 2: {
                const std::string run = datadir + "/" + runName(in.Number(4));
                if (::mkdir(run.c_str(), 0755) != 0) break;
                writeFile(run + "/D000000_000101_000000", "old data");
                writeFile(run + "/.Log_cur_file", "D000000_000101_000000");
                break;
            }
            case 3: writeFile(datadir + "/" + runName(in.Number(4)), "not a run"); break;
            case 4: ::mkdir((datadir + "/.Log_cur_run").c_str(), 0755); break;
            case 5: writeFile(datadir + "/.Log_comments", in.Text()); break;
            default: limit = in.Number(2); return true;
        }
    }
    return false;
}

// What the session must have left behind.
struct Expected {
    std::map<std::string, std::string> dataFiles;  // relative path to the blocks saved in it
    std::set<std::string> newRuns;                 // relative paths of the runs it opened
    std::string lastRun;                           // the number the run-number file must hold
    std::vector<std::string> comments;             // ": <run dir>: <text>\n" of each comment
    uint32_t limit = 0;
};

std::string commentTail(const std::string& datadir, uint32_t run, const std::string& text) {
    // The comment text stops at a zero byte, as the writer's does.
    return ": " + datadir + "/" + runName(run) + ": " + text.c_str() + "\n";  // NOLINT(readability-redundant-string-cstr)
}

void openedRun(Log& log, Expected& expected) {
    expected.newRuns.insert("/data/" + runName(log.CurrentRun()));
    expected.lastRun = std::to_string(log.CurrentRun());
}

void save(Log& log, const std::string& datadir, size_t length, size_t& saved, Expected& expected) {
    if (saved + length > MostBytesSaved) return;
    std::string block(length, '\0');
    for (size_t k = 0; k < length; ++k) block[k] = static_cast<char>((saved + k) * 131 / 7);
    try {
        log.SaveData(block.data(), block.size());
    } catch (const std::string&) {
        return;
    }
    saved += length;
    const std::string run = runName(log.CurrentRun());
    const std::string file = readFile(datadir + "/" + run + "/.Log_cur_file");
    expected.dataFiles["/data/" + run + "/" + file] += block;
}

void operate(Input& in, Log& log, const std::string& datadir, bool defaultComments, Expected& expected) {
    size_t saved = 0;
    while (!in.Empty()) {
        try {
            switch (in.Byte() % 7) {
                case 0: save(log, datadir, size_t(8) * in.Byte(), saved, expected); break;
                case 1: save(log, datadir, RecordSize, saved, expected); break;
                case 2:
                    log.NextRun();
                    openedRun(log, expected);
                    break;
                case 3: log.NextFile(); break;
                case 4: log.Flush(); break;
                case 5: {
                    const std::string text = in.Text();
                    log.Comment(text);
                    expected.comments.push_back(commentTail(datadir, log.CurrentRun(), text));
                    break;
                }
                default:
                    if (defaultComments) expected.comments.push_back(commentTail(datadir, log.CurrentRun(), "close"));
                    log.Close();
                    break;
            }
        } catch (const std::string&) {
            // Refused; what was written before must still be intact.
        }
    }
    if (defaultComments) expected.comments.push_back(commentTail(datadir, log.CurrentRun(), "close"));
}

std::string contentOf(const Tree& tree, const std::string& path) {
    const auto entry = tree.find(path);
    return entry == tree.end() ? "" : entry->second.content;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool insideNewRun(const std::string& path, const Expected& expected) {
    for (const std::string& run : expected.newRuns)
        if (path == run || startsWith(path, run + "/")) return true;
    return false;
}

// The comments appended to a comment file: each a 24-character time, then
// its tail, in order.
void checkComments(const std::string& appended, const std::vector<std::string>& tails) {
    size_t at = 0;
    for (const std::string& tail : tails) {
        FUZZ_CHECK(at + 24 + tail.size() <= appended.size() && appended.compare(at + 24, tail.size(), tail) == 0);
        at += 24 + tail.size();
    }
    FUZZ_CHECK(at == appended.size());
}

void checkAfter(const Tree& before, const Tree& after, const Expected& expected, bool opened) {
    for (const auto& old : before) {
        const auto now = after.find(old.first);
        // Taken over, and removed again when the writer closed.
        if (old.first == "/data/.Log_active" && now == after.end()) continue;
        FUZZ_CHECK(now != after.end() && now->second.directory == old.second.directory);
        if (old.first == "/data/.Log_cur_run" && !old.second.directory) continue;
        if (old.first == "/data/.Log_comments") {
            FUZZ_CHECK(startsWith(now->second.content, old.second.content));
            continue;
        }
        FUZZ_CHECK(now->second.content == old.second.content);
    }
    // A marker that was there only stays when the writer was refused.
    const bool markerBefore = before.count("/data/.Log_active") != 0;
    FUZZ_CHECK(after.count("/data/.Log_active") == 0 || (markerBefore && !opened));

    // No run is opened where a run, a run-like name or the run-number file
    // says one has been.
    uint64_t highestBefore = 0;
    bool anyBefore = false;
    std::set<uint64_t> numbersBefore;
    for (const auto& old : before) {
        const std::string& path = old.first;
        if (!startsWith(path, "/data/R") || path.find('/', 6) != std::string::npos || path.size() < 12 ||
            path.find_first_not_of("0123456789", 7) != std::string::npos || path.size() > 17)
            continue;
        const uint64_t run = std::strtoull(path.c_str() + 7, nullptr, 10);
        if (run > 4294967295u) continue;
        numbersBefore.insert(run);
        highestBefore = anyBefore && highestBefore > run ? highestBefore : run;
        anyBefore = true;
    }
    // At the top of the numbers the next run is the lowest free one, and
    // the run-number file cannot move it on.
    const bool topRunBefore = highestBefore == 4294967295u;
    const auto runFile = before.find("/data/.Log_cur_run");
    if (runFile != before.end() && !runFile->second.directory && !topRunBefore) {
        // The logger reads the first 31 bytes of it, no more.
        const std::string text = runFile->second.content.substr(0, 31);
        const size_t begin = text.find_first_not_of(" \t\n\r\v\f");
        const size_t end = begin == std::string::npos ? begin : text.find_first_of(" \t\n\r\v\f", begin);
        const std::string word = begin == std::string::npos ? "" : text.substr(begin, end - begin);
        if (!word.empty() && word.size() <= 10 && word.find_first_not_of("0123456789") == std::string::npos &&
            std::strtoull(word.c_str(), nullptr, 10) < 4294967295u) {
            const uint64_t run = std::strtoull(word.c_str(), nullptr, 10);
            highestBefore = anyBefore && highestBefore > run ? highestBefore : run;
            anyBefore = true;
        }
    }
    // Runs made here may themselves reach the top; after it, the lowest
    // free number is next.
    const bool topRunAfter = after.count("/data/R4294967295") != 0;
    for (const std::string& run : expected.newRuns) {
        FUZZ_CHECK(before.count(run) == 0);
        const uint64_t number = std::strtoull(run.c_str() + 7, nullptr, 10);
        FUZZ_CHECK(numbersBefore.count(number) == 0);
        FUZZ_CHECK(!anyBefore || number > highestBefore || topRunBefore || topRunAfter);
    }

    for (const auto& entry : after) {
        const std::string& path = entry.first;
        if (before.count(path) != 0 || path == "/data" || path == "/data/.Log_cur_run") continue;
        if (path == "/data/.Log_comments") continue;
        FUZZ_CHECK(opened && insideNewRun(path, expected));
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name[0] != 'D') continue;
        FUZZ_CHECK(entry.second.content.size() <= expected.limit);
        const auto blocks = expected.dataFiles.find(path);
        FUZZ_CHECK(entry.second.content == (blocks == expected.dataFiles.end() ? "" : blocks->second));
    }
    for (const auto& file : expected.dataFiles) FUZZ_CHECK(after.count(file.first) != 0);

    if (!opened) return;
    // One that is not a plain file is passed over and left alone.
    if (runFile == before.end() || !runFile->second.directory)
        FUZZ_CHECK(contentOf(after, "/data/.Log_cur_run") == expected.lastRun);
    const std::string comments = contentOf(after, "/data/.Log_comments");
    checkComments(comments.substr(contentOf(before, "/data/.Log_comments").size()), expected.comments);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Directories are made and removed thousands of times a second: in
    // memory where the system offers it, unless TMPDIR says otherwise.
    const char* base = std::getenv("TMPDIR");
    struct stat status;
    if (base == nullptr || *base == '\0') base = ::stat("/dev/shm", &status) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/log_directory_fuzz.XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    scratch = pattern;
    (void)std::atexit([] {
        emptyScratch();
        ::rmdir(scratch.c_str());
    });
    // The writer names the owner of a marker it finds on standard output,
    // and one it takes over on standard error.
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t settings = data[0];
    const std::string datadir = scratch + "/data";
    if ((settings & 2) != 0)
        writeFile(datadir, "not a directory");
    else if ((settings & 1) == 0)
        FUZZ_CHECK(::mkdir(datadir.c_str(), 0755) == 0);
    const bool defaultComments = (settings & 4) != 0;

    Input in(data + 1, size - 1);
    Expected expected;
    const bool layable = (settings & 3) == 0;
    if (!layable) {
        expected.limit = in.Number(2);
    } else if (!prepare(in, datadir, expected.limit)) {
        emptyScratch();
        return 0;
    }
    const Tree before = snapshot();
    bool opened = false;
    try {
        std::unique_ptr<Log> log(new Log(datadir, expected.limit, defaultComments));
        opened = true;
        openedRun(*log, expected);
        if (defaultComments) expected.comments.push_back(commentTail(datadir, log->CurrentRun(), "init"));
        operate(in, *log, datadir, defaultComments, expected);
    } catch (const std::string&) {
        FUZZ_CHECK(!opened);
    }
    checkAfter(before, snapshot(), expected, opened);
    emptyScratch();
    return 0;
}
