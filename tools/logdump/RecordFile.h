#ifndef TOOLS_RECORDFILE_H
#define TOOLS_RECORDFILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "Messages.h"

// A data file read back: its whole records, and how many bytes follow the
// last of them (a record cut short).
class RecordFile {
public:
    // Reads the whole file; throws std::runtime_error with the system's text.
    explicit RecordFile(const std::string& path);

    const std::vector<LogEntryRep>& Records() const { return _records; }
    uint64_t Size() const { return _size; }
    uint64_t PartialBytes() const { return _partialBytes; }

    // Whether a record can be one the logger wrote: microseconds within a
    // second, a controller and a state it knows (0 for a cleared record).
    static bool IsPlausible(const LogEntryRep& record);
    // Whether the file is a data file: its first record is plausible, or,
    // shorter than a record, it is named as a data file. Otherwise reason
    // says why not. Throws std::runtime_error when it cannot be read.
    static bool IsDataFile(const std::string& path, std::string& reason);

private:
    std::vector<LogEntryRep> _records;
    uint64_t _size;
    uint64_t _partialBytes;
};

#endif
