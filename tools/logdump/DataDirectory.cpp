/*
 * Finds logger data on disk: a data directory holds run directories named R plus digits, and each
 * run holds data files named D plus fields, raw or packed with .zst. Select turns one path the
 * user gave (a file, a data directory, a run directory or a folder of data files) into a Selection
 * of files plus findings about skipped entries. Runs and Files list a data directory's runs and a
 * run's files. Lists are sorted by the number after the first letter.
 */
#include "DataDirectory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "SystemError.h"

#include "PackedFile.h"

namespace fs = std::filesystem;

namespace {

const std::string Packed = ".zst";
// A name ending this way is a leftover of packing that never finished, and it is never read.
const std::string PackingLeftover = ".zst.new";

bool digits(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size()) return false;
    for (size_t k = from; k < from + count; ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    return true;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// How many digits start at from.
size_t digitRun(const std::string& text, size_t from) {
    size_t k = from;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    return k - from;
}

// Gives the number after the first letter, for example 12 for R12 and 42 for D000042_...; strtoull
// stops at the first non-digit and gives 0 when no digit follows.
unsigned long long numberOf(const std::string& name) { return std::strtoull(name.c_str() + 1, nullptr, 10); }

void sortByNumber(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Numbers come first, so R9 sorts before R10, which plain text order would reverse; equal
        // numbers fall back to text order, keeping raw and packed twins in a fixed order.
        return numberOf(a) != numberOf(b) ? numberOf(a) < numberOf(b) : a < b;
    });
}

// The entries of a directory; throws naming the directory when it cannot
// be read.
std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator items(directory, error);
    if (error) throw std::runtime_error("cannot read " + directory + ": " + error.message());
    for (const fs::directory_entry& item : items) names.push_back(item.path().filename().string());
    return names;
}

// What a non-regular file is, for a finding.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// One walk over a path given: the directories read so far, by device and
// inode, so a link back to one is not followed again.
class Walk {
public:
    explicit Walk(Selection& selection) : _selection(selection) {}

    // False when path is a directory read already (a link loop).
    bool FirstVisit(const struct stat& status) { return _visited.insert({status.st_dev, status.st_ino}).second; }

    void Finding(const std::string& where, const std::string& what) { _selection.findings.push_back({where, what}); }

    // The data files of one run directory; label is how its entries are named.
    void Run(const std::string& path, const std::string& label) {
        std::vector<std::string> names;
        try {
            names = entries(path);
        } catch (const std::runtime_error& e) {
            Finding(label, std::string("cannot be read (") + e.what() + "): skipped");
            return;
        }
        sortByNumber(names);
        // A set of all names, so a packed file's raw twin is found by lookup.
        const std::set<std::string> present(names.begin(), names.end());
        size_t found = 0;
        for (const std::string& name : names) {
            // Only names starting with D are considered; other entries in a run are ignored
            // without a finding.
            if (name.empty() || name[0] != 'D' || endsWith(name, PackingLeftover)) continue;
            // A packed file whose raw twin still stands: the raw one is read.
            if (endsWith(name, Packed) && present.count(PackedFile::RawName(name)) != 0) continue;
            // Reports name the raw file, packed or not, so they read the same
            // before and after packing.
            const std::string where = label + "/" + PackedFile::RawName(name);
            if (!DataDirectory::IsDataFileName(name)) {
                Finding(where, "not named as a data file: skipped");
                continue;
            }
            struct stat status;
            // stat follows links, so a link to a regular data file is read like the file itself.
            if (::stat((path + "/" + name).c_str(), &status) != 0) {
                const int error = errno;
                Finding(where, "cannot be read (" + SystemErrorText(error) + "): skipped");
                continue;
            }
            if (!S_ISREG(status.st_mode)) {
                Finding(where, kindOf(status.st_mode) + ", not a data file: skipped");
                continue;
            }
            // Full path, the name used in reports, the run directory, and whether the file is
            // packed.
            _selection.files.push_back({path + "/" + name, where, path, endsWith(name, Packed)});
            ++found;
        }
        if (found == 0) Finding(label, "a run without data files");
    }

private:
    Selection& _selection;
    std::set<std::pair<dev_t, ino_t>> _visited;
};

}  // namespace

bool DataDirectory::IsRunName(const std::string& name) {
    // An R followed only by digits, at least one: R7 and R0012 qualify, while R and R7a do not.
    return name.size() >= 2 && name[0] == 'R' && digitRun(name, 1) == name.size() - 1;
}

bool DataDirectory::IsDataFileName(const std::string& name) {
    if (name.size() < 2 || name[0] != 'D') return false;
    const size_t number = digitRun(name, 1);
    // The layout is D, six or more digits, then _ and six digits twice, then nothing or .zst. With
    // six leading digits the first field starts at index 7, the second at 14, and the name needs
    // at least 21 characters.
    if (number < 6) return false;
    const size_t date = 1 + number;
    const size_t time = date + 7;
    if (name.size() < time + 7 || name[date] != '_' || !digits(name, date + 1, 6) || name[time] != '_' ||
        !digits(name, time + 1, 6))
        return false;
    const std::string rest = name.substr(time + 7);
    return rest.empty() || rest == Packed;
}

std::vector<std::string> DataDirectory::Runs(const std::string& datadir) {
    std::vector<std::string> runs;
    for (const std::string& name : entries(datadir)) {
        std::error_code error;
        if (IsRunName(name) && fs::is_directory(datadir + "/" + name, error)) runs.push_back(name);
    }
    sortByNumber(runs);
    return runs;
}

std::vector<std::string> DataDirectory::Files(const std::string& rundir) {
    std::vector<std::string> files;
    for (const std::string& name : entries(rundir)) {
        std::error_code error;
        if (IsDataFileName(name) && fs::is_regular_file(rundir + "/" + name, error)) files.push_back(name);
    }
    sortByNumber(files);
    // Where a file and its packed twin both stand, the raw file is read.
    return PackedFile::Readable(files);
}

Selection DataDirectory::Select(const std::string& given) {
    const std::string path = withoutTrailingSlashes(given);
    struct stat status;
    // stat follows links, so a link is taken as the file or directory it points to.
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        throw std::runtime_error("cannot read " + given + ": " + SystemErrorText(error));
    }
    Selection selection;
    if (S_ISREG(status.st_mode)) {
        // A single file given by itself is taken without checking its name.
        const std::string name = fs::path(path).filename().string();
        selection.files.push_back({path, given, fs::path(path).parent_path().string(), endsWith(name, Packed)});
        return selection;
    }
    if (!S_ISDIR(status.st_mode)) throw std::runtime_error(given + " is neither a file nor a directory");

    Walk walk(selection);
    // Marks the given directory as visited, so a run that links back to it is skipped.
    walk.FirstVisit(status);
    std::vector<std::string> names = entries(path);
    sortByNumber(names);
    bool anyRun = false;
    for (const std::string& name : names) {
        if (!IsRunName(name)) continue;
        const std::string run = path + "/" + name;
        struct stat runStatus;
        if (::stat(run.c_str(), &runStatus) != 0) {
            const int error = errno;
            // A run name that cannot be examined still counts as a run, so the path is not then
            // treated as a run directory itself.
            anyRun = true;
            walk.Finding(name, "cannot be read (" + SystemErrorText(error) + "): skipped");
            continue;
        }
        if (!S_ISDIR(runStatus.st_mode)) continue;
        anyRun = true;
        if (!walk.FirstVisit(runStatus)) {
            walk.Finding(name, "a link to a directory read already: skipped");
            continue;
        }
        walk.Run(run, name);
    }
    if (anyRun) return selection;

    // A run directory given by itself, or a directory of data files.
    const std::string run = fs::path(path).filename().string();
    bool anyDataName = false;
    // Any name starting with D counts, valid or not, so Run can report the invalid ones as
    // findings.
    for (const std::string& name : names) anyDataName = anyDataName || (!name.empty() && name[0] == 'D');
    if (!anyDataName && !IsRunName(run)) throw std::runtime_error(given + " holds no runs and no data files");
    // The label is the directory's own name, so reports read as they would for a run inside a data
    // directory.
    walk.Run(path, run);
    return selection;
}
