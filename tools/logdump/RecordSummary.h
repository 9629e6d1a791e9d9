#ifndef TOOLS_RECORDSUMMARY_H
#define TOOLS_RECORDSUMMARY_H

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "Messages.h"
#include "RecordCheck.h"
#include "RecordFields.h"

// What a stretch of records tells at a glance: how many, over what time, at
// what rate, with how many gaps and holes in time, how long each controller
// (and each state of the latching controller) was in charge, the rectified
// power, and the range of the position and the piston in their units.
class RecordSummary {
public:
    RecordSummary();

    void StartRun();
    // time: the record's stamp corrected across confirmed clock steps, so
    // durations and rates come from the records' own pace.
    void Add(const LogEntryRep& record, const TimeStamp& time);
    void Add(const LogEntryRep& record) { Add(record, record.Epoch); }
    // The gaps are the check's, which has seen the same records.
    void Report(std::ostream& out, const RecordCheck& check) const;

private:
    uint64_t _records, _runs;
    bool _first;         // no record yet in this run
    TimeStamp _start, _end;  // of the first and last record of all
    TimeStamp _previous;     // of the previous record in this run
    uint32_t _previousController, _previousState;
    double _recorded;    // s between consecutive records of a run
    uint64_t _intervals; // pairs of consecutive records that span time
    std::map<uint32_t, double> _underController;  // s
    std::map<uint32_t, double> _inLatchingState;  // s
    double _powerSum, _peakPower;  // W
    struct Range {
        const RecordField* field;
        double low, high;
        uint64_t values;
    };
    std::vector<Range> _ranges;
};

#endif
