#ifndef TOOLS_RECORDCHECK_H
#define TOOLS_RECORDCHECK_H

#include <cstdint>
#include <ostream>
#include <string>

#include "Messages.h"
#include "RecordFile.h"

// Verifies records as they are read: whole records only, sequence numbers
// without gaps, time stamps that never go back, files within the size
// limit. Each problem is written as one line, "where: what", as it is
// found; the record sequence starts afresh with each run.
class RecordCheck {
public:
    // sizeLimit: the largest data file allowed, in bytes; 0 checks no size.
    RecordCheck(std::ostream& problems, uint64_t sizeLimit);

    void StartRun();
    // A partial record at the end of the last file of a run is a warning
    // only; anywhere else it is a fault.
    void CheckFile(const std::string& name, const RecordFile& file, bool lastOfRun = false);
    void CheckRecord(const std::string& where, const LogEntryRep& record);
    // A datagram that is not one record.
    void CheckDatagram(const std::string& where, size_t bytes);

    bool Passed() const;
    uint64_t Gaps() const { return _gaps; }
    uint64_t MissingRecords() const { return _missing; }
    // One line: what was checked, the problems counted, OK or FAILED.
    void Report(std::ostream& out) const;

private:
    std::ostream& _problems;
    uint64_t _sizeLimit;
    bool _first;  // no record yet in this run
    uint64_t _highestSequence;  // in this run
    TimeStamp _lastTime;

    uint64_t _files = 0, _datagrams = 0, _records = 0;
    uint64_t _gaps = 0, _missing = 0, _outOfOrder = 0, _backInTime = 0, _partial = 0, _oversize = 0;
    uint64_t _badDatagrams = 0;
    uint64_t _partialLast = 0;
};

#endif
