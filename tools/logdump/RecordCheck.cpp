/*
 * Checks a stream of records for gaps, order, time going back, partial records, oversized files
 * and datagrams that are not records, counting each finding and writing one line for it to the
 * problems stream. CheckRecord is the per-record path and opens a run if none is open; EndRun
 * settles a held sequence number and collects the time holes that TimeSteps found. Each run starts
 * its sequence and time baseline afresh with its first record. Report summarizes the counts,
 * Passed decides failure, and partial last records, time holes and clock steps are reported
 * without failing.
 */
#include "RecordCheck.h"

#include "RecordCsv.h"

#include <cstdio>
#include <vector>

namespace {

// Singular only for exactly 1: (1, "byte", "bytes") gives "1 byte", while 0 and 3 take the plural.
std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// Six decimals, down to microseconds.
std::string seconds(const TimeStamp& t) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.6f", t.GetDouble());
    return text;
}

}  // namespace

RecordCheck::RecordCheck(std::ostream& problems, uint64_t sizeLimit, bool listHoles)
    : _problems(problems), _sizeLimit(sizeLimit), _listHoles(listHoles), _first(true), _highestSequence(0) {}

void RecordCheck::StartRun() {
    // A run left open is closed out first, so its held number and holes are not lost.
    EndRun();
    _first = true;
    _inRun = true;
}

void RecordCheck::EndRun() {
    // Ending twice does nothing; a number still held at the end is judged against the highest
    // seen.
    if (!_inRun) return;
    judgeHeld();
    _inRun = false;
    for (const TimeSteps::Hole& hole : _steps.Holes()) {
        ++_holes;
        if (hole.length > _longestHole) _longestHole = hole.length;
        _holeTime += hole.length;
        if (!_listHoles) continue;
        char text[64];
        (void)std::snprintf(text, sizeof text, "%.3f", hole.length);
        _problems << hole.where << ": time hole of " << text << " s after sequence number " << hole.after << " ("
                  << RecordCsv::IsoTime(hole.from) << ")\n";
    }
    // The period kept is the one of the run with the most records; on a tie the earlier run stays.
    if (_runRecords > _periodRecords) {
        _periodRecords = _runRecords;
        _period = _steps.Period();
    }
    _steps = TimeSteps();
    _runRecords = 0;
}

void RecordCheck::CheckFile(const std::string& name, const RecordFile& file, bool lastOfRun) {
    ++_files;
    // Leftover bytes are expected at the end of a run's last file after an interrupted write and
    // do not fail the check; elsewhere they do.
    if (file.PartialBytes() != 0 && lastOfRun) {
        ++_partialTails;
        _problems << name << ": " << counted(file.PartialBytes(), "byte", "bytes")
                  << " after the last whole record (a partial last record, as an interrupted write leaves)\n";
    } else if (file.PartialBytes() != 0) {
        ++_partial;
        _problems << name << ": " << counted(file.PartialBytes(), "byte", "bytes")
                  << " after the last whole record (a partial record)\n";
    }
    // A limit of 0 turns the size check off.
    if (_sizeLimit != 0 && file.Size() > _sizeLimit) {
        ++_oversize;
        _problems << name << ": " << file.Size() << " bytes, over the limit of " << _sizeLimit << '\n';
    }
}

void RecordCheck::CheckDatagram(const std::string& where, size_t bytes) {
    ++_datagrams;
    // Only a datagram of exactly one record's size passes.
    if (bytes == sizeof(LogEntryRep)) return;
    ++_badDatagrams;
    _problems << where << ": " << counted(bytes, "byte", "bytes") << ", not a record\n";
}

void RecordCheck::Skipped(const std::string& where, const std::string& what) {
    ++_skipped;
    _problems << where << ": " << what << '\n';
}

// Against the highest number so far, so one late record is not also taken
// for a gap.
void RecordCheck::judgeSequence(const std::string& where, uint64_t sequence) {
    // With highest 10: 14 counts one gap of 3 missing records, and 9 or 10 count as out of order.
    // The highest only ever rises.
    if (sequence > _highestSequence + 1) {
        ++_gaps;
        _missing += sequence - _highestSequence - 1;
        _problems << where << ": " << counted(sequence - _highestSequence - 1, "record", "records")
                  << " missing after sequence number " << _highestSequence << '\n';
    } else if (sequence <= _highestSequence) {
        ++_outOfOrder;
        _problems << where << ": sequence number " << sequence << " follows " << _highestSequence << '\n';
    }
    if (sequence > _highestSequence) _highestSequence = sequence;
}

void RecordCheck::judgeHeld() {
    // The flag is cleared before judging, so a number is judged once.
    if (!_held) return;
    _held = false;
    judgeSequence(_heldWhere, _heldSequence);
}

void RecordCheck::ClockStep(const ClockSteps::Step& step) {
    ++_clockSteps;
    char text[64];
    (void)std::snprintf(text, sizeof text, "%.1f", step.seconds);
    _problems << step.where << ": clock step of " << text << " s at sequence number " << step.sequence << '\n';
}

void RecordCheck::CheckRecord(const std::string& where, const LogEntryRep& record, const TimeStamp& time) {
    if (!_inRun) StartRun();
    const uint64_t index = _runRecords;
    ++_records;
    ++_runRecords;
    const uint64_t sequence = record.sequenceNumber;
    if (_first) {
        _highestSequence = sequence;
    } else {
        // A number that is not the highest plus one is held instead of judged at once. If the next
        // one is the highest plus one or plus two, only the held number was damaged: after 100,
        // 5000, 101, the 5000 is one out-of-line finding rather than a gap and an out-of-order
        // record, and the highest becomes 101.
        if (_held && (sequence == _highestSequence + 2 || sequence == _highestSequence + 1)) {
            // Its neighbours follow each other: the held number alone is
            // damaged (in the place of one record, or between two).
            _held = false;
            ++_outOfLine;
            _problems << _heldWhere << ": sequence number " << _heldSequence << " at record " << _heldIndex
                      << " is out of line\n";
            _highestSequence = sequence;
        } else {
            // Otherwise the held number is judged as it stands, and this one is either taken in
            // line or held in turn.
            judgeHeld();
            if (sequence == _highestSequence + 1) {
                _highestSequence = sequence;
            } else {
                _held = true;
                _heldSequence = sequence;
                _heldIndex = index;
                _heldWhere = where;
            }
        }
        // Time is compared with the previous record, whatever happened to its sequence number.
        if (time < _lastTime) {
            ++_backInTime;
            _problems << where << ": time goes back " << seconds(_lastTime - time) << " s at sequence number "
                      << sequence << '\n';
        }
        // TimeSteps gets each consecutive pair; the holes and period read from it at EndRun come
        // from these.
        _steps.Add(where, _lastSequence, _lastTime, time);
    }
    // The first record of a run only sets the baseline; nothing is judged for it.
    _first = false;
    _lastSequence = sequence;
    _lastTime = time;
}

// Partial last records, time holes and clock steps are left out of the test.
bool RecordCheck::Passed() const {
    return _gaps == 0 && _outOfOrder == 0 && _backInTime == 0 && _partial == 0 && _oversize == 0 &&
           _badDatagrams == 0 && _outOfLine == 0 && _skipped == 0;
}

void RecordCheck::Report(std::ostream& out) const {
    std::vector<std::string> found;
    if (_gaps != 0)
        found.push_back(counted(_gaps, "gap", "gaps") + " (" + counted(_missing, "record", "records") + " missing)");
    if (_outOfOrder != 0) found.push_back(counted(_outOfOrder, "record", "records") + " out of order");
    if (_outOfLine != 0)
        found.push_back(counted(_outOfLine, "sequence number", "sequence numbers") + " out of line");
    if (_backInTime != 0) found.push_back(counted(_backInTime, "step", "steps") + " back in time");
    if (_partial != 0) found.push_back(counted(_partial, "partial record", "partial records"));
    if (_oversize != 0) found.push_back(counted(_oversize, "file", "files") + " over the size limit");
    if (_badDatagrams != 0) found.push_back(counted(_badDatagrams, "datagram", "datagrams") + " not a record");
    if (_skipped != 0) found.push_back(counted(_skipped, "directory finding", "directory findings"));
    out << "verification: ";
    if (_datagrams != 0) out << counted(_datagrams, "datagram", "datagrams") << ", ";
    // The file count is shown when files were read, or when there were no datagrams, so a
    // datagram-only check omits "0 files".
    if (_files != 0 || _datagrams == 0) out << counted(_files, "file", "files") << ", ";
    out << counted(_records, "record", "records");
    // Comparing addresses marks the first item, which gets ": " while the rest get ", "; this
    // works because the loop goes by reference.
    for (const std::string& item : found) out << (&item == &found.front() ? ": " : ", ") << item;
    out << (Passed() ? ": OK" : ": FAILED") << '\n';

    // Findings that do not fail the records, on a line of their own.
    std::vector<std::string> findings;
    if (_partialTails != 0) findings.push_back(counted(_partialTails, "partial last record", "partial last records"));
    if (_holes != 0) {
        char text[64];
        (void)std::snprintf(text, sizeof text, " (longest %.3f s, total %.3f s)", _longestHole, _holeTime);
        findings.push_back(counted(_holes, "time hole", "time holes") + text);
    }
    if (_clockSteps != 0) findings.push_back(counted(_clockSteps, "clock step", "clock steps"));
    for (const std::string& item : findings) out << (&item == &findings.front() ? "findings: " : ", ") << item;
    if (!findings.empty()) out << '\n';
}
