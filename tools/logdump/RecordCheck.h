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
// stamps (steps over three sample periods) and confirmed steps of the host
// clock are findings, not faults: the records still verify.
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
    TimeStamp _lastTime;

    uint64_t _files = 0, _datagrams = 0, _records = 0;
    uint64_t _gaps = 0, _missing = 0, _outOfOrder = 0, _backInTime = 0, _partial = 0, _oversize = 0;
    uint64_t _badDatagrams = 0, _partialTails = 0;
    uint64_t _holes = 0, _clockSteps = 0;
    double _longestHole = 0, _holeTime = 0;
};

#endif
