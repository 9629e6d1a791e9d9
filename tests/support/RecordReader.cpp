/*
 * Reads back what the logger wrote under a data directory. Runs and their files are listed through
 * DataDirectory, and each file is loaded by RecordFile as whole LogEntryRep records. ReadRun joins
 * a run's files in the order Files gives, and ReadAll joins all runs in the order Runs gives.
 */
#include "RecordReader.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "DataDirectory.h"
#include "RecordFile.h"

namespace fs = std::filesystem;

std::vector<std::string> RecordReader::Runs() const { return DataDirectory::Runs(_datadir); }

std::vector<std::string> RecordReader::Files(const std::string& run) const {
    return DataDirectory::Files(_datadir + "/" + run);
}

std::vector<LogEntryRep> RecordReader::ReadFile(const std::string& run, const std::string& file) const {
    const RecordFile content(_datadir + "/" + run + "/" + file);
    // Leftover bytes after the last whole record make the file fail with an exception naming its
    // size, so a file is never read short.
    if (content.PartialBytes() != 0)
        throw std::runtime_error(run + "/" + file + " holds " + std::to_string(content.Size()) +
                                 " bytes, not whole records");
    return {content.Records().begin(), content.Records().end()};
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
    std::ifstream in(_datadir + "/" + relativePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool RecordReader::Exists(const std::string& relativePath) const {
    std::error_code ignored;
    // symlink_status looks at the link itself, so a dangling symbolic link counts as existing.
    return fs::exists(fs::symlink_status(_datadir + "/" + relativePath, ignored));
}

// These are the record's raw bytes, sizeof(LogEntryRep) of them, for byte-exact comparison.
std::string RecordBytes(const LogEntryRep& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}
