#ifndef TOOLS_RECORDCSV_H
#define TOOLS_RECORDCSV_H

#include <ostream>
#include <string>
#include <vector>

#include "Messages.h"

// Records as CSV: one column per field, named as the field, in host values;
// the time as ISO 8601 UTC with microseconds, numbers in the shortest form
// that reads back to the same value.
class RecordCsv {
public:
    // Every field, in record order.
    static std::vector<std::string> AllColumns();

    // Throws std::invalid_argument naming a column that does not exist.
    explicit RecordCsv(const std::vector<std::string>& columns = AllColumns());

    void Header(std::ostream& out) const;
    void Row(std::ostream& out, const LogEntryRep& record) const;

    // 2026-01-01T12:00:00.000000Z; microseconds outside a second carry over.
    static std::string IsoTime(const TimeStamp& time);
    static std::string Number(double value);

private:
    std::vector<size_t> _columns;  // indexes into the field table
};

#endif
