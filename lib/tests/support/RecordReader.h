#ifndef TESTS_RECORDREADER_H
#define TESTS_RECORDREADER_H

#include <string>
#include <vector>

#include "Messages.h"

// Reads back a data directory as the logger leaves it: run directories in
// run order, data files in file order, each file as whole 280-byte records.
// Independent of logdump's reading, which the tests of logdump hold to it.
class RecordReader {
public:
    explicit RecordReader(const std::string& datadir) : _datadir(datadir) {}

    // Run directory names ("R00000", ...), ordered by run number.
    std::vector<std::string> Runs() const;
    // Data file names of one run ("D000000_...", ...), ordered by file number.
    std::vector<std::string> Files(const std::string& run) const;
    // Throws std::runtime_error when the file does not hold whole records.
    std::vector<LogEntryRep> ReadFile(const std::string& run, const std::string& file) const;
    std::vector<LogEntryRep> ReadRun(const std::string& run) const;
    std::vector<LogEntryRep> ReadAll() const;
    // Whole content of a file below the data directory, for example
    // "R00000/.Log_comments"; empty when it does not exist.
    std::string Text(const std::string& relativePath) const;
    bool Exists(const std::string& relativePath) const;

private:
    std::string _datadir;
};

// The bytes of a record exactly as stored and sent.
std::string RecordBytes(const LogEntryRep& record);

#endif
