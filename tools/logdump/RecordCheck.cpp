#include "RecordCheck.h"

#include <cstdio>
#include <vector>

namespace {

std::string counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string seconds(const TimeStamp& t) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.6f", t.GetDouble());
    return text;
}

}  // namespace

RecordCheck::RecordCheck(std::ostream& problems, uint64_t sizeLimit)
    : _problems(problems), _sizeLimit(sizeLimit), _first(true), _highestSequence(0) {}

void RecordCheck::StartRun() { _first = true; }

void RecordCheck::CheckFile(const std::string& name, const RecordFile& file, bool lastOfRun) {
    ++_files;
    if (file.PartialBytes() != 0 && lastOfRun) {
        // What a crash or a power cut leaves at the end of a run: the records
        // before it are sound.
        ++_partialLast;
        _problems << name << ": " << counted(file.PartialBytes(), "byte", "bytes")
                  << " after the last whole record (a partial last record: warning)\n";
    } else if (file.PartialBytes() != 0) {
        ++_partial;
        _problems << name << ": " << counted(file.PartialBytes(), "byte", "bytes")
                  << " after the last whole record (a partial record)\n";
    }
    if (_sizeLimit != 0 && file.Size() > _sizeLimit) {
        ++_oversize;
        _problems << name << ": " << file.Size() << " bytes, over the limit of " << _sizeLimit << '\n';
    }
}

void RecordCheck::CheckDatagram(const std::string& where, size_t bytes) {
    ++_datagrams;
    if (bytes == sizeof(LogEntryRep)) return;
    ++_badDatagrams;
    _problems << where << ": " << counted(bytes, "byte", "bytes") << ", not a record\n";
}

void RecordCheck::CheckRecord(const std::string& where, const LogEntryRep& record) {
    ++_records;
    const uint64_t sequence = record.sequenceNumber;
    const TimeStamp time = record.Epoch;
    if (!_first) {
        // Against the highest number so far, so one late record is not
        // also taken for a gap.
        if (sequence > _highestSequence + 1) {
            ++_gaps;
            _missing += sequence - _highestSequence - 1;
            _problems << where << ": " << counted(sequence - _highestSequence - 1, "record", "records")
                      << " missing after sequence number " << _highestSequence << '\n';
        } else if (sequence <= _highestSequence) {
            ++_outOfOrder;
            _problems << where << ": sequence number " << sequence << " follows " << _highestSequence << '\n';
        }
        if (time < _lastTime) {
            ++_backInTime;
            _problems << where << ": time goes back " << seconds(_lastTime - time) << " s at sequence number "
                      << sequence << '\n';
        }
    }
    if (_first || sequence > _highestSequence) _highestSequence = sequence;
    _first = false;
    _lastTime = time;
}

bool RecordCheck::Passed() const {
    return _gaps == 0 && _outOfOrder == 0 && _backInTime == 0 && _partial == 0 && _oversize == 0 &&
           _badDatagrams == 0;
}

void RecordCheck::Report(std::ostream& out) const {
    std::vector<std::string> found;
    if (_gaps != 0)
        found.push_back(counted(_gaps, "gap", "gaps") + " (" + counted(_missing, "record", "records") + " missing)");
    if (_outOfOrder != 0) found.push_back(counted(_outOfOrder, "record", "records") + " out of order");
    if (_backInTime != 0) found.push_back(counted(_backInTime, "step", "steps") + " back in time");
    if (_partial != 0) found.push_back(counted(_partial, "partial record", "partial records"));
    if (_partialLast != 0)
        found.push_back(counted(_partialLast, "partial last record", "partial last records") + " (warning)");
    if (_oversize != 0) found.push_back(counted(_oversize, "file", "files") + " over the size limit");
    if (_badDatagrams != 0) found.push_back(counted(_badDatagrams, "datagram", "datagrams") + " not a record");

    out << "verification: ";
    if (_datagrams != 0) out << counted(_datagrams, "datagram", "datagrams") << ", ";
    if (_files != 0 || _datagrams == 0) out << counted(_files, "file", "files") << ", ";
    out << counted(_records, "record", "records");
    for (const std::string& item : found) out << (&item == &found.front() ? ": " : ", ") << item;
    out << (Passed() ? ": OK" : ": FAILED") << '\n';
}
