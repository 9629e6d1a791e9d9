/*
 * Lists run directories named R<number> and data files named D<number> or D<number>_..., each
 * ordered by number, and reads a data file as an array of LogEntryRep by copying its bytes.
 * ReadRun concatenates a run's files in order, ReadAll concatenates all runs in order, so records
 * come out in run and file order.
 */
#include "RecordReader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// A reading of its own, from the names and sizes alone, so that a test of
// the writer does not lean on the data tools it also checks.
namespace {

// "<letter><digits>", and for data files "<letter><digits>_<anything>".
bool numbered(const std::string& name, char letter, bool suffixAllowed) {
    // Scans digits after the letter: "D12_x" stops at k=3 on '_', accepted only for data files;
    // "R12" ends with k=3 equal to size; "Rx" stops at k=1 and fails.
    size_t k = 1;
    while (k < name.size() && std::isdigit(static_cast<unsigned char>(name[k]))) ++k;
    return name.size() >= 2 && name[0] == letter && k > 1 && (k == name.size() || (suffixAllowed && name[k] == '_'));
}

std::vector<std::string> numberedEntries(const std::string& directory, char letter, bool directories) {
    std::vector<std::string> names;
    for (const fs::directory_entry& item : fs::directory_iterator(directory)) {
        const std::string name = item.path().filename().string();
        // Runs must be directories and data files must not, so a file named like a run is skipped.
        if (numbered(name, letter, !directories) && item.is_directory() == directories) names.push_back(name);
    }
    // Sorts by number, so R10 follows R9 instead of R1; strtoull stops at '_', and equal numbers
    // such as R01 and R1 fall back to text order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const unsigned long long x = std::strtoull(a.c_str() + 1, nullptr, 10);
        const unsigned long long y = std::strtoull(b.c_str() + 1, nullptr, 10);
        return x != y ? x < y : a < b;
    });
    return names;
}

}  // namespace

std::vector<std::string> RecordReader::Runs() const { return numberedEntries(_datadir, 'R', true); }

std::vector<std::string> RecordReader::Files(const std::string& run) const {
    return numberedEntries(_datadir + "/" + run, 'D', false);
}

std::vector<LogEntryRep> RecordReader::ReadFile(const std::string& run, const std::string& file) const {
    const std::string bytes = Text(run + "/" + file);
    // A trailing partial record throws rather than being silently dropped.
    if (bytes.size() % sizeof(LogEntryRep) != 0)
        throw std::runtime_error(run + "/" + file + " holds " + std::to_string(bytes.size()) +
                                 " bytes, not whole records");
    std::vector<LogEntryRep> records(bytes.size() / sizeof(LogEntryRep));
    // Raw copy over default-constructed records; skipped when empty, where data() may be null.
    if (!records.empty()) std::memcpy(static_cast<void*>(records.data()), bytes.data(), bytes.size());
    return records;
}

std::vector<LogEntryRep> RecordReader::ReadRun(const std::string& run) const {
    std::vector<LogEntryRep> records;
    for (const std::string& file : Files(run)) {
        const std::vector<LogEntryRep> more = ReadFile(run, file);
        records.insert(records.end(), more.begin(), more.end());
    }
    return records;
}

std::vector<LogEntryRep> RecordReader::ReadAll() const {
    std::vector<LogEntryRep> records;
    for (const std::string& run : Runs()) {
        const std::vector<LogEntryRep> more = ReadRun(run);
        records.insert(records.end(), more.begin(), more.end());
    }
    return records;
}

std::string RecordReader::Text(const std::string& relativePath) const {
    // A missing file leaves the stream unopened, and the copy then yields an empty string.
    std::ifstream in(_datadir + "/" + relativePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool RecordReader::Exists(const std::string& relativePath) const {
    std::error_code ignored;
    // symlink_status counts a dangling symlink as existing; any error yields false.
    return fs::exists(fs::symlink_status(_datadir + "/" + relativePath, ignored));
}

// Bytes in memory order, including any padding inside the record.
std::string RecordBytes(const LogEntryRep& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}
