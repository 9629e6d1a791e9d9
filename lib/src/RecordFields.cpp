/*
 * Describes every column of LogEntryRep in one static table. Each row holds the record name,
 * variable name, units, scale, storage kind, a PTO-box flag, optional flag values and meanings,
 * and a lambda that reads the stored number. Physical turns a row's stored number into a physical
 * value, with NaN for PTO fields of a record that has no box reply. FindRecordField looks rows up
 * by variable, CSV column or record name. A second table holds plausible spans of the PTO
 * readings, and PtoReplyOutOfRange checks a reply against them.
 */
#include "RecordFields.h"

#include <cmath>
#include <limits>

#include "NAV440_Units.h"

namespace {

using namespace NavigationUnits;
using S = FieldStorage;

// Marks a text attribute that a row does not have.
const char* const None = "";

// Shorthands for the stored number of a field.
template <typename T>
double host(const BigEndian<T>& field) {
    // T(field) yields the value in host order as T, and widening to double lets one accessor shape
    // serve 16-bit counts, 32- and 64-bit integers, fixed-point and double fields alike.
    return static_cast<double>(T(field));
}

// Each row's scale converts one stored count into its unit. For example, a rollAngle of 8192
// counts times 360/65536 is 45 degrees, and a latitudeGPS of 2^30 counts times 360/2^32 is 90
// degrees. Rows sharing a record name, such as battery_power or piston_m, are derived from the
// stored row and must come after it, because FindRecordField's name lookup returns the first
// match.
std::vector<RecordField> makeTable() {
    // clang-format off
    return {
        {"Epoch", "time", "seconds since 1970-01-01T00:00:00Z", "", "time", "time of the sample (logger clock, UTC)",
         1.0, S::Time, false, None, None,
         [](const LogEntryRep& r) { return TimeStamp(r.Epoch).GetDouble(); }},
        {"sequenceNumber", "sequence_number", "1", "", None, "sample counter of the logger, from 0 at its start",
         1.0, S::UInt64, false, None, None, [](const LogEntryRep& r) { return host(r.sequenceNumber); }},

        {"rollAngle", "roll", "degree", "deg", "platform_roll", "roll angle, starboard down positive",
         DegreesPerAngleCount, S::Int16, false, None, None, [](const LogEntryRep& r) { return host(r.Ahrs.rollAngle); }},
        {"pitchAngle", "pitch", "degree", "deg", "platform_pitch", "pitch angle, bow up positive",
         DegreesPerAngleCount, S::Int16, false, None, None, [](const LogEntryRep& r) { return host(r.Ahrs.pitchAngle); }},
        {"yawAngleTrue", "heading", "degree", "deg", "platform_yaw", "heading from true north, clockwise",
         DegreesPerAngleCount, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.yawAngleTrue); }},
        {"xRateCorrected", "x_rate_corrected", "degree s-1", "deg_s", "platform_roll_rate", "roll rate, bias corrected",
         DegreesPerSecondPerRateCount, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.xRateCorrected); }},
        {"yRateCorrected", "y_rate_corrected", "degree s-1", "deg_s", "platform_pitch_rate",
         "pitch rate, bias corrected", DegreesPerSecondPerRateCount, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.yRateCorrected); }},
        {"zRateCorrected", "z_rate_corrected", "degree s-1", "deg_s", "platform_yaw_rate", "yaw rate, bias corrected",
         DegreesPerSecondPerRateCount, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.zRateCorrected); }},
        {"xAccel", "x_accel", "m s-2", "m_s2", None, "specific force along the unit's x axis (forward)",
         GravitiesPerAccelCount * Gravity, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.xAccel); }},
        {"yAccel", "y_accel", "m s-2", "m_s2", None, "specific force along the unit's y axis (starboard)",
         GravitiesPerAccelCount * Gravity, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.yAccel); }},
        {"zAccel", "z_accel", "m s-2", "m_s2", None, "specific force along the unit's z axis (down)",
         GravitiesPerAccelCount * Gravity, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.zAccel); }},
        {"northVelocity", "north_velocity", "m s-1", "m_s", None, "northward velocity of the unit",
         MetresPerSecondPerVelocityCount, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.northVelocity); }},
        {"eastVelocity", "east_velocity", "m s-1", "m_s", None, "eastward velocity of the unit",
         MetresPerSecondPerVelocityCount, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.eastVelocity); }},
        {"downVelocity", "down_velocity", "m s-1", "m_s", None, "downward velocity of the unit",
         MetresPerSecondPerVelocityCount, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.downVelocity); }},
        {"longitudeGPS", "longitude", "degrees_east", "deg", "longitude", "GPS longitude",
         DegreesPerPositionCount, S::Int32, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.longitudeGPS); }},
        {"latitudeGPS", "latitude", "degrees_north", "deg", "latitude", "GPS latitude",
         DegreesPerPositionCount, S::Int32, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.latitudeGPS); }},
        {"altitudeGPS", "altitude", "m", "m", "altitude", "GPS altitude of the antenna",
         MetresPerAltitudeCount, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.altitudeGPS); }},
        {"xRateTemperature", "x_rate_temperature", "degree_Celsius", "degC", None,
         "temperature of the x rate sensor", CelsiusPerTemperatureCount, S::Int16, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.xRateTemperature); }},
        {"timeITOW", "time_itow", "ms", "ms", None, "GPS time of week", 1.0, S::UInt32, false, None, None,
         [](const LogEntryRep& r) { return host(r.Ahrs.timeITOW); }},
        {"statusBits", "status_bits", "1", "", None, "status word of the NAV440 unit", 1.0, S::Int16, false, None,
         None, [](const LogEntryRep& r) { return host(r.Ahrs.statusBits); }},

        {"RawBatteryVoltage", "raw_battery_voltage", "V", "V", None, "LabJack input of the battery voltage", 1.0,
         S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.Hotel.RawBatteryVoltage); }},
        {"RawBatteryCurrent", "raw_battery_current", "V", "V", None, "LabJack input of the battery current", 1.0,
         S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.Hotel.RawBatteryCurrent); }},
        {"RawRectifiedVoltage", "raw_rectified_voltage", "V", "V", None, "LabJack input of the rectified voltage",
         1.0, S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.Hotel.RawRectifiedVoltage); }},
        {"RawRectifiedCurrent", "raw_rectified_current", "V", "V", None, "LabJack input of the rectified current",
         1.0, S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.Hotel.RawRectifiedCurrent); }},
        {"RawConvertedCurrent", "raw_converted_current", "V", "V", None, "LabJack input of the converted current",
         1.0, S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.Hotel.RawConvertedCurrent); }},
        {"BatteryVoltage", "battery_voltage", "V", "V", None, "battery voltage", 1.0, S::Double, false, None, None,
         [](const LogEntryRep& r) { return host(r.Hotel.BatteryVoltage); }},
        {"BatteryCurrent", "battery_current", "A", "A", None, "battery current, charging positive", 1.0, S::Double,
         false, None, None, [](const LogEntryRep& r) { return host(r.Hotel.BatteryCurrent); }},
        {"BatteryCurrent", "battery_power", "W", "W", None,
         "electrical power into the battery, charging positive: battery_voltage times battery_current", 1.0,
         S::Double, false, None, None,
         [](const LogEntryRep& r) { return host(r.Hotel.BatteryVoltage) * host(r.Hotel.BatteryCurrent); }},
        {"RectifiedVoltage", "rectified_voltage", "V", "V", None, "rectified PTO generator voltage", 1.0, S::Double,
         false, None, None, [](const LogEntryRep& r) { return host(r.Hotel.RectifiedVoltage); }},
        {"RectifiedCurrent", "rectified_current", "A", "A", None, "rectified PTO generator current", 1.0, S::Double,
         false, None, None, [](const LogEntryRep& r) { return host(r.Hotel.RectifiedCurrent); }},
        {"RectifiedCurrent", "rectified_power", "W", "W", None,
         "rectified electrical power of the PTO generator: rectified_voltage times rectified_current", 1.0,
         S::Double, false, None, None,
         [](const LogEntryRep& r) { return host(r.Hotel.RectifiedVoltage) * host(r.Hotel.RectifiedCurrent); }},
        {"ConvertedCurrent", "converted_current", "A", "A", None, "current from the converter into the battery", 1.0,
         S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.Hotel.ConvertedCurrent); }},

        {"UpperSpringTemperature", "upper_spring_temperature", "degree_Celsius", "degC", None,
         "gas temperature of the upper spring", 1.0, S::Fixed, true, None, None,
         [](const LogEntryRep& r) { return host(r.PTO.UpperSpringTemperature); }},
        {"LowerSpringTemperature", "lower_spring_temperature", "degree_Celsius", "degC", None,
         "gas temperature of the lower spring", 1.0, S::Fixed, true, None, None,
         [](const LogEntryRep& r) { return host(r.PTO.LowerSpringTemperature); }},
        {"SeawaterTemperature", "seawater_temperature", "degree_Celsius", "degC", "sea_water_temperature",
         "sea water temperature at the PTO", 1.0, S::Fixed, true, None, None,
         [](const LogEntryRep& r) { return host(r.PTO.SeawaterTemperature); }},
        {"IsothermalTemperature", "isothermal_temperature", "degree_Celsius", "degC", None,
         "temperature of the isothermal chamber", 1.0, S::Fixed, true, None, None,
         [](const LogEntryRep& r) { return host(r.PTO.IsothermalTemperature); }},
        {"UpperSpringPressure", "upper_spring_pressure", "psi", "psi", None, "gas pressure of the upper spring", 1.0,
         S::Fixed, true, None, None, [](const LogEntryRep& r) { return host(r.PTO.UpperSpringPressure); }},
        {"LowerSpringPressure", "lower_spring_pressure", "psi", "psi", None, "gas pressure of the lower spring", 1.0,
         S::Fixed, true, None, None, [](const LogEntryRep& r) { return host(r.PTO.LowerSpringPressure); }},
        {"LoadCellForce", "load_cell_force", "lbf", "lbf", None, "force on the piston rod", 1.0, S::Fixed, true,
         None, None, [](const LogEntryRep& r) { return host(r.PTO.LoadCellForce); }},
        {"PistonDistance", "piston", "in", "in", None, "piston position from mid-stroke, extending positive", 1.0,
         S::Fixed, true, None, None, [](const LogEntryRep& r) { return host(r.PTO.PistonDistance); }},
        {"PistonDistance", "piston_m", "m", "m", None, "piston position from mid-stroke, extending positive",
         MetresPerInch, S::Fixed, true, None, None, [](const LogEntryRep& r) { return host(r.PTO.PistonDistance); }},
        {"LoadDumpVoltage", "load_dump_voltage", "V", "V", None, "load dump voltage", 1.0, S::UInt16, true, None,
         None, [](const LogEntryRep& r) { return host(r.PTO.LoadDumpVoltage); }},
        {"LoadDumpCurrent", "load_dump_current", "A", "A", None, "load dump current", 1.0, S::UInt16, true, None,
         None, [](const LogEntryRep& r) { return host(r.PTO.LoadDumpCurrent); }},
        {"LoadDumpTemperature", "load_dump_temperature", "degree_Celsius", "degC", None, "load dump temperature",
         1.0, S::UInt16, true, None, None, [](const LogEntryRep& r) { return host(r.PTO.LoadDumpTemperature); }},
        {"LoadDumpRelays", "load_dump_relays", "", "", None, "load dump relays", 1.0, S::UInt16, true, "0 1",
         "open closed", [](const LogEntryRep& r) { return host(r.PTO.LoadDumpRelays); }},
        {"ShuntRelay", "shunt_relay", "", "", None, "direction of the piston", 1.0, S::UInt16, false, "0 1",
         "retracting extending", [](const LogEntryRep& r) { return host(r.PTO.ShuntRelay); }},

        {"ScaleFactor", "scale_factor", "1", "", None, "scale factor of the active controller", 1.0, S::Double,
         false, None, None, [](const LogEntryRep& r) { return host(r.ScaleFactor); }},
        {"FudgeFactor", "fudge_factor", "1", "", None, "fudge factor of the active controller", 1.0, S::Double,
         false, None, None, [](const LogEntryRep& r) { return host(r.FudgeFactor); }},
        {"TargetCurrent", "target_current", "A", "A", None, "target current of the active controller", 1.0,
         S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.TargetCurrent); }},
        {"TargetStdv", "target_stdv", "in", "in", None, "target standard deviation of the piston position", 1.0,
         S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.TargetStdv); }},
        {"IntegralInterval", "integral_interval", "s", "s", None, "integration interval of gain scheduling", 1.0,
         S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.IntegralInterval); }},
        {"IntegralGain", "integral_gain", "1", "", None, "integral gain of gain scheduling", 1.0, S::Double, false,
         None, None, [](const LogEntryRep& r) { return host(r.IntegralGain); }},
        {"ComputedStdv", "computed_stdv", "in", "in", None,
         "standard deviation of the piston position in the current interval", 1.0, S::Double, false, None, None,
         [](const LogEntryRep& r) { return host(r.ComputedStdv); }},
        {"LatchingSpeed", "latching_speed", "in s-1", "in_s", None, "piston speed below which the controller latches",
         1.0, S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.LatchingSpeed); }},
        {"LatchingDuration", "latching_duration", "s", "s", None, "latched time", 1.0, S::Double, false, None, None,
         [](const LogEntryRep& r) { return host(r.LatchingDuration); }},
        {"LoiterDuration", "loiter_duration", "s", "s", None, "loiter time", 1.0, S::Double, false, None, None,
         [](const LogEntryRep& r) { return host(r.LoiterDuration); }},
        {"ComputedPistonSpeed", "computed_piston_speed", "in s-1", "in_s", None, "computed piston speed", 1.0,
         S::Double, false, None, None, [](const LogEntryRep& r) { return host(r.ComputedPistonSpeed); }},
        {"Controller", "controller", "", "", None, "active PTO load controller", 1.0, S::UInt32, false, "1 2 3",
         "resistive gain_scheduled latching", [](const LogEntryRep& r) { return host(r.Controller); }},
        {"LatchingControllerState", "latching_state", "", "", None, "state of the active controller", 1.0,
         S::UInt32, false, "0 1 2 3", "not_latching normal latched loiter",
         [](const LogEntryRep& r) { return host(r.LatchingControllerState); }},
    };
    // clang-format on
}

}  // namespace

// The stored number times the row's scale. A rollAngle of -16384 counts gives -16384 × 360/65536 =
// -90 degrees. For the power rows the lambda already multiplies volts by amperes, so 12.5 V and 2
// A give 25 W at scale 1.
double RecordField::Physical(const LogEntryRep& record) const {
    // Fields from the PTO box read as NaN when the record's reply block is all zero, so a missing
    // reply is not shown as zero readings.
    if (fromPtoBox && !HasPtoReply(record)) return std::numeric_limits<double>::quiet_NaN();
    return stored(record) * scale;
}

// The variable name with the CSV unit appended after an underscore: "roll" with "deg" gives
// "roll_deg". A row without a CSV unit, such as "sequence_number", keeps its bare name.
std::string RecordField::CsvColumn() const {
    std::string column = variable;
    if (csvUnit[0] != '\0') column += std::string("_") + csvUnit;
    return column;
}

const std::vector<RecordField>& RecordFields() {
    // Built once, on the first call; the function-local static is initialised thread-safely, and
    // the returned reference and row pointers stay valid for the rest of the program.
    static const std::vector<RecordField> table = makeTable();
    return table;
}

// Returns the row whose variable, CSV column or, failing those, record name equals name, or
// nullptr. "piston" and "piston_in" find the inch row, while "piston_m" and "piston_m_m" find the
// metre row.
const RecordField* FindRecordField(const std::string& name) {
    for (const RecordField& field : RecordFields()) {
        // CsvColumn builds a fresh string for each row, so every lookup is a linear scan with
        // allocations; callers in a loop should keep the returned pointer.
        if (field.variable == name || field.CsvColumn() == name) return &field;
    }
    // A record name stands for its stored column, not for a derived one.
    for (const RecordField& field : RecordFields()) {
        // "PistonDistance" matches both PTO rows by record name; this loop returns the first one,
        // the inch row, because stored rows precede their derived ones in the table.
        if (field.name == name) return &field;
    }
    return nullptr;
}

// Treats the PTO block as a real reply when any byte before ShuntRelay is nonzero. Those 40 bytes
// are eight Real readings and four 16-bit load dump words. ShuntRelay and the trailing gap are
// left out of the test.
bool HasPtoReply(const LogEntryRep& record) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record.PTO);
    // ShuntRelay starts at byte 40, so a reply with only the shunt relay set still counts as
    // missing. The ShuntRelay row is not flagged as a PTO field, so it is read regardless.
    for (size_t k = 0; k < offsetof(PTO_ControllerDataRep, ShuntRelay); ++k) {
        if (bytes[k] != 0) return true;
    }
    return false;
}

// Beside the table above: the span a working PTO can show. The springs are
// gas springs charged to about 150 psi, whose pressure stays far below 3000
// psi over the stroke and never below a vacuum (-14.7 psi gauge); the
// temperatures are those of sea water and of gas and oil warmed by work;
// the piston travels 0.9 m (35.4 in) either side of mid-stroke before its end
// stops. Junk read as a reply shows values far outside (pressures of 10^5
// psi and more, pistons at thousands of inches).
const std::vector<PtoReadingRange>& PtoReadingRanges() {
    // Each range names its variable and unit as in the record table, and points at its reading
    // through a pointer to member of the reply.
    typedef PTO_ControllerDataRep P;
    // Built once, on the first call; the order of the entries is the order in which
    // PtoReplyOutOfRange tests them.
    static const std::vector<PtoReadingRange> ranges = {
        {"upper_spring_temperature", "degC", -40.0, 150.0, &P::UpperSpringTemperature},
        {"lower_spring_temperature", "degC", -40.0, 150.0, &P::LowerSpringTemperature},
        {"seawater_temperature", "degC", -5.0, 45.0, &P::SeawaterTemperature},
        {"isothermal_temperature", "degC", -40.0, 150.0, &P::IsothermalTemperature},
        {"upper_spring_pressure", "psi", -15.0, 3000.0, &P::UpperSpringPressure},
        {"lower_spring_pressure", "psi", -15.0, 3000.0, &P::LowerSpringPressure},
        {"piston", "in", -40.0, 40.0, &P::PistonDistance},
    };
    return ranges;
}

// Returns the first range, in table order, that the reply's reading falls outside, or nullptr when
// every listed reading is inside. An upper spring pressure of 150 psi passes, while a piston at
// 1000 in returns the piston entry.
const PtoReadingRange* PtoReplyOutOfRange(const PTO_ControllerDataRep& reply) {
    for (const PtoReadingRange& range : PtoReadingRanges()) {
        // The BigEndian field is converted to Real in host order and then widened to double before
        // it is compared.
        const double value = static_cast<Real>(reply.*range.reading);
        // Written as a negated in-range test, so a value for which both comparisons are false also
        // counts as out of range. The bounds are inclusive: exactly 3000 psi passes.
        if (!(value >= range.lowest && value <= range.highest)) return &range;
    }
    return nullptr;
}
