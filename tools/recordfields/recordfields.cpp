// Writes the record's field table as the shore analysis reads it (a Python
// module, committed as analysis/record_fields.py, since shore workers run
// analysis/ from a checkout without a build). Where each field sits and how
// its bytes become a number is found by asking the table itself, so the
// module follows the table without a second description of the record.
// Usage: recordfields > analysis/record_fields.py
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Messages.h"
#include "RecordFields.h"

namespace {

struct Place {
    size_t offset = 0;
    size_t size = 0;
};

// The bytes a field's stored number depends on: each byte alone set to 1.
// None, or bytes not in one run, for a column derived from other fields.
Place placeOf(const RecordField& field) {
    std::vector<size_t> bytes;
    for (size_t b = 0; b < sizeof(LogEntryRep); ++b) {
        LogEntryRep record;
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        reinterpret_cast<unsigned char*>(&record)[b] = 1;
        if (field.stored(record) != 0) bytes.push_back(b);
    }
    if (bytes.empty() || bytes.back() - bytes.front() + 1 != bytes.size()) return {};
    return {bytes.front(), bytes.size()};
}

// The numpy type of the stored bytes (big-endian throughout).
std::string dtypeOf(const RecordField& field, size_t size) {
    const char* type = nullptr;
    size_t expected = 0;
    switch (field.storage) {
        case FieldStorage::Int16: type = ">i2"; expected = 2; break;
        case FieldStorage::Int32: type = ">i4"; expected = 4; break;
        case FieldStorage::UInt16: type = ">u2"; expected = 2; break;
        case FieldStorage::UInt32: type = ">u4"; expected = 4; break;
        case FieldStorage::UInt64: type = ">u8"; expected = 8; break;
        case FieldStorage::Fixed: type = ">i4"; expected = 4; break;
        case FieldStorage::Double: type = ">f8"; expected = 8; break;
        case FieldStorage::Time: break;
    }
    if (type == nullptr || size != expected)
        throw std::runtime_error(std::string("field ") + field.variable + " has " + std::to_string(size) +
                                 " bytes, not those of its storage");
    return type;
}

// Physical value per stored count; none for counts and codes, which stay
// whole numbers.
std::string scaleOf(const RecordField& field, const Place& place) {
    if (field.IsInteger() && field.scale == 1.0 && (field.IsCoded() || std::string(field.units) == "1"))
        return "None";
    double perCount = 1.0;
    if (field.storage != FieldStorage::Double) {
        LogEntryRep record;
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        reinterpret_cast<unsigned char*>(&record)[place.offset + place.size - 1] = 1;
        perCount = field.stored(record);
    }
    std::ostringstream text;
    text.precision(17);  // every digit of a double, as %.17g
    text << perCount * field.scale;
    return text.str();
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main() {
    try {
        std::ostringstream out;
        out << "\"\"\"The logger's record fields as the shore analysis reads them.\n\n"
               "Generated from the logger's field table by tools/recordfields; do not\n"
               "edit. After a change of the table: build/release/tools/recordfields >\n"
               "analysis/record_fields.py (a test fails while this file is not current).\n"
               "\"\"\"\n\n"
            << "RECORD_SIZE = " << sizeof(LogEntryRep) << "\n\n"
            << "# The bytes the PTO box fills; all zero means it did not answer (the\n"
               "# shunt relay after them is the logger's own piston direction).\n"
            << "PTO_BYTES = (" << offsetof(LogEntryRep, PTO) << ", "
            << offsetof(LogEntryRep, PTO) + offsetof(PTO_ControllerDataRep, ShuntRelay) << ")\n\n"
            << "# variable: (offset, stored type, physical value per stored count or None\n"
               "# for counts and codes, units, long name). Columns derived from another\n"
               "# field (the piston in metres) are the reader's.\n"
            << "FIELDS = {\n";
        std::set<size_t> claimed;
        for (const RecordField& field : RecordFields()) {
            if (field.storage == FieldStorage::Time) continue;
            const Place place = placeOf(field);
            // A derived column (the piston in metres, a product of two
            // fields) reads bytes of its own nowhere: the reader computes it.
            if (place.size == 0 || !claimed.insert(place.offset).second) {
                std::cerr << "recordfields: " << field.variable << " is derived from other fields: left to the reader\n";
                continue;
            }
            out << "    " << quoted(field.variable) << ": (" << place.offset << ", " << quoted(dtypeOf(field, place.size))
                << ", " << scaleOf(field, place) << ", " << quoted(field.units[0] ? field.units : "1") << ", "
                << quoted(field.longName) << "),\n";
        }
        out << "}\n";
        std::cout << out.str();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "recordfields: " << e.what() << '\n';
        return 1;
    }
}
