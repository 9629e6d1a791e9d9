/*
 * Turns records into CSV cells. columnsOf fixes the fields a mode can show, and the constructor
 * resolves each requested name to one of them once. Header and Row then walk that same list, so
 * headers and cells stay aligned. Raw mode writes stored numbers; otherwise cells hold physical
 * values, with an empty cell for a PTO field of a record that has no PTO reply. Time columns are
 * ISO text in both modes.
 */
#include "RecordCsv.h"

#include <time.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// Raw columns are the record's own fields; a derived column shares its
// field's name and is left out.
std::vector<const RecordField*> columnsOf(bool raw) {
    std::vector<const RecordField*> columns;
    for (const RecordField& field : RecordFields()) {
        // Only a field whose name equals the one just kept is dropped in raw mode, so a derived
        // field must follow its own field in the table to be left out.
        if (raw && !columns.empty() && std::string(columns.back()->name) == field.name) continue;
        columns.push_back(&field);
    }
    return columns;
}

std::string stored(const RecordField& field, const LogEntryRep& record) {
    switch (field.storage) {
        // UInt64 storage always writes the record's sequence number, whichever field asked.
        case FieldStorage::UInt64: return std::to_string(static_cast<unsigned long long>(record.sequenceNumber));
        case FieldStorage::Fixed:
        case FieldStorage::Double: return RecordCsv::Number(field.stored(record));
        // Every other storage is written as a signed 64-bit integer of the stored value.
        default: return std::to_string(static_cast<long long>(field.stored(record)));
    }
}

std::string physical(const RecordField& field, const LogEntryRep& record) {
    // Integer fields with a scale of 1 print as stored, with no trip through a double.
    if (field.IsInteger() && field.scale == 1.0) {
        if (field.fromPtoBox && !HasPtoReply(record)) return "";
        return stored(field, record);
    }
    const double value = field.Physical(record);
    // A value the box never sent is missing; a NaN the record holds is kept.
    if (field.fromPtoBox && std::isnan(value) && !HasPtoReply(record)) return "";
    return RecordCsv::Number(value);
}

}  // namespace

std::vector<std::string> RecordCsv::AllColumns(bool raw) {
    std::vector<std::string> names;
    for (const RecordField* field : columnsOf(raw)) names.push_back(raw ? field->name : field->CsvColumn());
    return names;
}

RecordCsv::RecordCsv(const std::vector<std::string>& columns, bool raw) : _raw(raw) {
    const std::vector<const RecordField*> all = columnsOf(raw);
    for (const std::string& name : columns) {
        const RecordField* found = nullptr;
        for (const RecordField* field : all) {
            // The record name matches only in raw mode; the variable name and CSV header match in
            // both. The first matching field wins.
            if ((raw && name == field->name) || name == field->variable || name == field->CsvColumn()) {
                found = field;
                break;
            }
        }
        if (found == nullptr && !raw) {
            // The record's own names still select the physical column.
            for (const RecordField* field : all) {
                if (name == field->name) {
                    found = field;
                    break;
                }
            }
        }
        if (found == nullptr) throw std::invalid_argument("no column named '" + name + "'");
        _columns.push_back(found);
    }
}

void RecordCsv::Header(std::ostream& out) const {
    for (size_t k = 0; k < _columns.size(); ++k)
        out << (k ? "," : "") << (_raw ? _columns[k]->name : _columns[k]->CsvColumn());
    out << '\n';
}

void RecordCsv::Row(std::ostream& out, const LogEntryRep& record) const {
    std::string line;
    for (size_t k = 0; k < _columns.size(); ++k) {
        if (k) line += ',';
        const RecordField& field = *_columns[k];
        // A time column always shows the record's own Epoch, not a corrected stamp.
        if (field.storage == FieldStorage::Time)
            line += IsoTime(record.Epoch);
        else
            line += _raw ? stored(field, record) : physical(field, record);
    }
    out << line << '\n';
}

std::string RecordCsv::IsoTime(const TimeStamp& time) {
    // Folding to microseconds first lets microseconds outside a second carry over: 10 s with
    // 1500000 µs gives 11 s and 500000 µs.
    const int64_t micro = int64_t(time.Seconds()) * 1000000 + time.MicroSeconds();
    int64_t seconds = micro / 1000000, fraction = micro % 1000000;
    // Division truncates toward zero, so -1500000 µs gives -1 s and -500000 µs. Borrowing a second
    // turns that into -2 s and 500000 µs.
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const time_t whole = static_cast<time_t>(seconds);
    tm utc{};
    char date[32], text[48];
    // When the seconds have no UTC date or the text does not fit, the time is written as plain
    // seconds followed by "s".
    if (gmtime_r(&whole, &utc) == nullptr || strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc) == 0)
        return std::to_string(seconds) + "s";
    (void)std::snprintf(text, sizeof text, "%s.%06dZ", date, static_cast<int>(fraction));
    return text;
}

std::string RecordCsv::Number(double value) {
    char digits[32];
    // to_chars with no format gives the shortest text that reads back to the same double.
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, end.ptr);
}
