#ifndef LOGGER_RECORDFIELDS_H
#define LOGGER_RECORDFIELDS_H

#include <cstddef>
#include <string>
#include <vector>

#include "Messages.h"

// Every field of the stored record, once: what it is called in the record and
// in the data products, its unit, the scale from the stored number to the
// physical value, its CF standard name where CF has one, and the meaning of
// its codes. The CSV columns, the netCDF variables and the summaries all come
// from this table, so a unit is written down in one place only.

// How a field is stored, which decides how its stored number is printed and
// which netCDF type holds it.
enum class FieldStorage { Time, Int16, Int32, UInt16, UInt32, UInt64, Fixed, Double };

struct RecordField {
    const char* name;          // as in the record: "rollAngle"
    const char* variable;      // snake_case name in the data products: "roll"
    const char* units;         // UDUNITS text of the physical value; "" for codes
    const char* csvUnit;       // suffix of the CSV column: "deg" gives "roll_deg"; "" for none
    const char* standardName;  // CF standard name; "" where CF has none
    const char* longName;
    double scale;              // physical value = stored number × scale
    FieldStorage storage;
    bool fromPtoBox;           // missing from a sample the PTO box did not answer
    const char* flagValues;    // "1 2 3" for coded fields, else ""
    const char* flagMeanings;  // one word per flag value, else ""
    double (*stored)(const LogEntryRep& record);  // the stored number, as the host reads it

    bool IsCoded() const { return flagValues[0] != '\0'; }
    bool IsInteger() const { return storage != FieldStorage::Fixed && storage != FieldStorage::Double; }
    // The physical value; NaN for a PTO box field of a sample without a reply.
    double Physical(const LogEntryRep& record) const;
    // "roll_deg", "piston_in", "sequence_number".
    std::string CsvColumn() const;
};

// The fields in record order, each derived column (the piston in metres,
// the electrical powers) after the last field it comes from, under that
// field's record name. The time stamp comes first, as "time".
const std::vector<RecordField>& RecordFields();

// The field with this record name, snake_case variable or CSV column; null
// when there is none.
const RecordField* FindRecordField(const std::string& name);

// Whether the PTO box answered this sample: a sample without a reply carries
// zeros in every byte the box fills (the piston direction is the logger's own).
bool HasPtoReply(const LogEntryRep& record);

// The physical range of a PTO box reading: a reply with a value outside it
// is no measurement (a reply read across a misaligned stream, a box that
// sends junk) and is stored as absent. Only the box's measured values have
// ranges; the load-dump words may be constant on a box and prove nothing.
struct PtoReadingRange {
    const char* variable;  // as in RecordFields(): "upper_spring_pressure"
    const char* units;
    double lowest, highest;
    BigEndian<Real> PTO_ControllerDataRep::*reading;
};
const std::vector<PtoReadingRange>& PtoReadingRanges();

// The first reading of reply outside its range, or null when all are in.
const PtoReadingRange* PtoReplyOutOfRange(const PTO_ControllerDataRep& reply);

// Metres per inch, for the SI piston column.
constexpr double MetresPerInch = 0.0254;

#endif
