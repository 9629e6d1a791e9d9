#ifndef TOOLS_RECORDCSV_H
#define TOOLS_RECORDCSV_H

#include <ostream>
#include <string>
#include <vector>

#include "Messages.h"
#include "RecordFields.h"

// Records as CSV, one column per field of the record table. Physical values
// by default, under headers that carry the unit ("roll_deg", "piston_in"),
// with an empty cell where a value is missing (PTO data of a sample the box
// did not answer); raw, the stored numbers under the record's own field
// names. The time as ISO 8601 UTC with microseconds, numbers in the shortest
// form that reads back to the same value.
class RecordCsv {
public:
    // Every column, in record order.
    static std::vector<std::string> AllColumns(bool raw);

    // Columns may be named by their CSV header, their variable name or, raw,
    // their record name. Throws std::invalid_argument naming a column that
    // does not exist.
    RecordCsv(const std::vector<std::string>& columns, bool raw);

    void Header(std::ostream& out) const;
    void Row(std::ostream& out, const LogEntryRep& record) const;

    // 2026-01-01T12:00:00.000000Z; microseconds outside a second carry over.
    static std::string IsoTime(const TimeStamp& time);
    static std::string Number(double value);

private:
    std::vector<const RecordField*> _columns;
    bool _raw;
};

#endif
