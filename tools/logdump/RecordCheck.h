#ifndef TOOLS_RECORDCHECK_H
#define TOOLS_RECORDCHECK_H

#include <cstdint>
#include <ostream>
#include <string>

#include "Messages.h"
#include "RecordFile.h"
#include "TimeSteps.h"

// Verifies records as they are read: whole records only, sequence numbers
// without gaps, time stamps that never go back, files within the size
// limit. Each problem is written as one line, "where: what", as it is
// found; the record sequence starts afresh with each run. Holes in the time
// stamps (steps over three sample periods) are findings, not faults: they
// are written when their run ends, and the records still verify. A record
// whose sequence number is out of line while the records on either side of
// it follow each other is one fault, not a gap and a run of records out of
// order: sequence numbers are judged one record late for that.
// Confirmed steps of the host clock are findings too.
class RecordCheck {
public:
    // sizeLimit: the largest data file allowed, in bytes; 0 checks no size.
    // listHoles: a line for each time hole as well as their summary.
    RecordCheck(std::ostream& problems, uint64_t sizeLimit, bool listHoles = false);

    void StartRun();
    // Writes the holes of the run so far; StartRun and Finish call it.
    void EndRun();
    // lastOfRun: a partial record at the end of a run's last file is what an
    // interrupted write leaves; it is a warning, not a fault.
    void CheckFile(const std::string& name, const RecordFile& file, bool lastOfRun = false);
    // time: the record's stamp corrected across confirmed clock steps.
    void CheckRecord(const std::string& where, const LogEntryRep& record, const TimeStamp& time);
    void CheckRecord(const std::string& where, const LogEntryRep& record) { CheckRecord(where, record, record.Epoch); }
    // A confirmed step of the host clock: a finding, not a fault.
    void ClockStep(const ClockSteps::Step& step);
    // A datagram that is not one record.
    void CheckDatagram(const std::string& where, size_t bytes);
    // Something in a data directory that was not read (a stray file, a FIFO
    // named like a data file, a run without data files, a link loop).
    void Skipped(const std::string& where, const std::string& what);

    bool Passed() const;
    uint64_t Gaps() const { return _gaps; }
    uint64_t MissingRecords() const { return _missing; }
    uint64_t BackSteps() const { return _backInTime; }
    uint64_t Holes() const { return _holes; }
    uint64_t ClockStepsFound() const { return _clockSteps; }
    double LongestHole() const { return _longestHole; }  // s
    double Period() const { return _period; }             // median step of the longest run, s
    // One line: what was checked, the problems counted, OK or FAILED; then,
    // if there are any, one line of the findings that are no fault.
    void Report(std::ostream& out) const;

private:
    std::ostream& _problems;
    uint64_t _sizeLimit;
    bool _listHoles;
    bool _first;  // no record yet in this run
    bool _inRun = false;
    TimeSteps _steps;  // of this run
    uint64_t _runRecords = 0, _periodRecords = 0;
    double _period = 0;
    uint64_t _highestSequence;  // in this run
    uint64_t _lastSequence = 0;  // of the record before
    TimeStamp _lastTime;
    // A record whose sequence number did not follow _highestSequence,
    // judged once the next record shows whether it alone is out of line.
    bool _held = false;
    uint64_t _heldSequence = 0, _heldIndex = 0;
    std::string _heldWhere;
    // Judges a sequence number against the highest so far.
    void judgeSequence(const std::string& where, uint64_t sequence);
    void judgeHeld();

    uint64_t _files = 0, _datagrams = 0, _records = 0;
    uint64_t _gaps = 0, _missing = 0, _outOfOrder = 0, _backInTime = 0, _partial = 0, _oversize = 0;
    uint64_t _badDatagrams = 0, _partialTails = 0, _outOfLine = 0, _skipped = 0;
    uint64_t _holes = 0, _clockSteps = 0;
    double _longestHole = 0, _holeTime = 0;
};

#endif
