/*
 * Tests the table that turns the raw counts of a LogEntryRep into physical values. A hand-built
 * record with known counts is scaled through FindRecordField and compared to hand-worked numbers.
 * The same record, with its reply block cleared, shows which fields go missing when the box sent
 * nothing. Name tests pin lookup by variable, CSV column or stored member name, and range tests
 * push one PTO reading at a time past its limits and check which range PtoReplyOutOfRange names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "Messages.h"
#include "Pattern.h"
#include "RecordFields.h"

namespace {

// Starts from an all-zero record so any field not set here, such as y_accel, reads as zero counts;
// the void* cast keeps the compiler from objecting to memset on a class type.
LogEntryRep handBuilt() {
    LogEntryRep r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.Epoch = TimeStamp(1767268800, 250000);
    r.sequenceNumber = 42ull;
    r.Ahrs.rollAngle = short(8192);
    r.Ahrs.pitchAngle = short(-4096);
    r.Ahrs.yawAngleTrue = short(16384);
    r.Ahrs.xRateCorrected = short(1024);
    r.Ahrs.yRateCorrected = short(-512);
    r.Ahrs.xAccel = short(3277);
    r.Ahrs.zAccel = short(-3277);
    r.Ahrs.northVelocity = short(128);
    r.Ahrs.eastVelocity = short(-64);
    r.Ahrs.downVelocity = short(32);
    r.Ahrs.longitudeGPS = -1073741824;
    r.Ahrs.latitudeGPS = 536870912;
    r.Ahrs.altitudeGPS = short(400);
    r.Ahrs.xRateTemperature = short(8192);
    r.Ahrs.timeITOW = 345600000u;
    r.Hotel.RectifiedVoltage = 151.25;
    r.PTO.PistonDistance = Real(12.5);
    r.PTO.UpperSpringPressure = Real(150.75);
    r.PTO.LoadDumpVoltage = static_cast<unsigned short>(171);
    r.PTO.ShuntRelay = static_cast<unsigned short>(1);
    r.Controller = 2u;
    r.LatchingControllerState = 0u;
    return r;
}

// Throws on an unknown name so a misspelled case fails the test instead of dereferencing a null
// field.
double physical(const char* variable, const LogEntryRep& r) {
    const RecordField* field = FindRecordField(variable);
    if (field == nullptr) throw std::runtime_error(std::string("no field ") + variable);
    return field->Physical(r);
}

// Values worked out by hand from the unit's ranges: angles ±180° over 16
// bits, rates ±630 °/s, accelerations ±10 g of 9.80665 m/s², velocities
// ±256 m/s, positions 360° over 32 bits, altitude a quarter metre a count,
// temperature ±100 °C; the piston in inches of 25.4 mm.
TEST(RecordFields, ScaleHandBuiltCountsToTheirPhysicalValues) {
    // Traced: roll 8192 × 360/65536 = 45°, x_rate 1024 × 1260/65536 = 19.6875 °/s, x_accel 3277 ×
    // 20/65536 × 9.80665 = 9.807248550415039 m/s², longitude −1073741824 × 360/2^32 = −90°,
    // altitude 400 × 0.25 = 100 m, piston 12.5 × 0.0254 = 0.3175 m, and the stamp's 250000 adds
    // 0.25 s.
    const LogEntryRep r = handBuilt();
    const struct {
        const char* variable;
        double expected;
    } cases[] = {
        {"roll", 45.0},
        {"pitch", -22.5},
        {"heading", 90.0},
        {"x_rate_corrected", 19.6875},
        {"y_rate_corrected", -9.84375},
        {"x_accel", 9.807248550415039},
        {"y_accel", 0.0},
        {"z_accel", -9.807248550415039},
        {"north_velocity", 1.0},
        {"east_velocity", -0.5},
        {"down_velocity", 0.25},
        {"longitude", -90.0},
        {"latitude", 45.0},
        {"altitude", 100.0},
        {"x_rate_temperature", 25.0},
        {"time_itow", 345600000.0},
        {"rectified_voltage", 151.25},
        {"piston", 12.5},
        {"piston_m", 0.3175},
        {"upper_spring_pressure", 150.75},
        {"load_dump_voltage", 171.0},
        {"shunt_relay", 1.0},
        {"controller", 2.0},
        {"sequence_number", 42.0},
        {"time", 1767268800.25},
    };
    // The 1e-12 tolerance leaves room for rounding only, so a scale factor off in its last digits
    // fails.
    for (const auto& c : cases) EXPECT_NEAR(physical(c.variable, r), c.expected, 1e-12) << c.variable;
}

TEST(RecordFields, PtoFieldsOfASampleWithoutAReplyAreMissing) {
    LogEntryRep r = handBuilt();
    EXPECT_TRUE(HasPtoReply(r));
    const unsigned short direction = r.PTO.ShuntRelay;
    // A default-constructed block reads as no reply, as HasPtoReply shows below; only the shunt
    // relay is put back.
    r.PTO = PTO_ControllerDataRep();
    r.PTO.ShuntRelay = direction;
    EXPECT_FALSE(HasPtoReply(r)) << "the piston direction is the logger's, not the box's";
    for (const RecordField& field : RecordFields()) {
        // Every box-derived field must read NaN and every other field must not, so the fromPtoBox
        // flag and the missing-value logic agree across the whole table.
        EXPECT_EQ(std::isnan(field.Physical(r)), field.fromPtoBox) << field.variable;
    }
    // The shunt relay therefore is not flagged fromPtoBox and keeps its value.
    EXPECT_EQ(physical("shunt_relay", r), 1.0);
    // One byte of a reply is enough.
    r.PTO.LoadDumpRelays = static_cast<unsigned short>(1);
    EXPECT_TRUE(HasPtoReply(r));
}

// The names the shore analysis reads, and the form of every name.
TEST(RecordFields, NamesAreUniqueSnakeCaseAndFoundByEveryName) {
    std::set<std::string> variables, columns;
    // The pattern allows digits after the first letter and single underscores between parts, but
    // no leading digit, capital letter or trailing underscore.
    const Pattern snake("[a-z][a-z0-9]*(_[a-z0-9]+)*");
    for (const RecordField& field : RecordFields()) {
        EXPECT_TRUE(snake.Matches(field.variable)) << field.variable;
        EXPECT_TRUE(variables.insert(field.variable).second) << field.variable;
        EXPECT_TRUE(columns.insert(field.CsvColumn()).second) << field.CsvColumn();
        // Pointer equality shows the lookup hands back the table's own entry and that the column
        // name leads back to the same field.
        EXPECT_EQ(FindRecordField(field.CsvColumn()), &field);
        EXPECT_NE(field.longName[0], '\0') << field.variable;
        // Coded fields and the time field may carry empty units; every other field must name one.
        if (!field.IsCoded() && field.storage != FieldStorage::Time) {
            EXPECT_NE(field.units[0], '\0') << field.variable;
        }
    }
    for (const char* name : {"time", "sequence_number", "z_accel", "x_accel", "y_accel", "roll", "pitch", "heading",
                             "latitude", "longitude", "altitude", "rectified_voltage", "rectified_current",
                             "battery_voltage", "battery_current", "converted_current", "piston", "piston_m",
                             "controller", "latching_state", "target_current", "scale_factor"})
        EXPECT_EQ(variables.count(name), 1u) << name;
    // Lookup also resolves other spellings: roll_deg leads to the entry stored as rollAngle, and
    // PistonDistance to piston rather than piston_m.
    EXPECT_EQ(FindRecordField("roll_deg")->name, std::string("rollAngle"));
    EXPECT_EQ(FindRecordField("PistonDistance")->variable, std::string("piston")) << "the stored column, not the SI one";
    EXPECT_EQ(FindRecordField("nonsense"), nullptr);
    EXPECT_EQ(std::string(FindRecordField("controller")->flagValues), "1 2 3");
}

}  // namespace

namespace {

// Every reading sits inside its range, so each case below can push exactly one reading out and
// know which range should trip; the word fields are left as constructed.
PTO_ControllerDataRep plausibleReply() {
    PTO_ControllerDataRep r;
    r.UpperSpringTemperature = Real(14.5);
    r.LowerSpringTemperature = Real(13.75);
    r.SeawaterTemperature = Real(11.25);
    r.IsothermalTemperature = Real(18.0);
    r.UpperSpringPressure = Real(152.5);
    r.LowerSpringPressure = Real(149.0);
    r.LoadCellForce = Real(-1500.0);
    r.PistonDistance = Real(-8.0);
    return r;
}

}  // namespace

TEST(PtoReplyRanges, AReplyWithAReadingOutsideItsRangeIsNoMeasurement) {
    typedef PTO_ControllerDataRep P;
    // Cases straddle each bound: upper spring pressure passes at −14 and fails at −16, and piston
    // passes at −39.9 and fails at −41, so the limits lie between those values.
    struct Case {
        BigEndian<Real> P::*reading;
        double value;
        const char* failing;  // null: in range
    } cases[] = {
        {&P::UpperSpringPressure, 152.5, nullptr},
        {&P::UpperSpringPressure, 0.6, nullptr},  // a leaking spring is still a reading
        {&P::UpperSpringPressure, -14.0, nullptr},
        {&P::UpperSpringPressure, -16.0, "upper_spring_pressure"},
        {&P::UpperSpringPressure, 2000000.0, "upper_spring_pressure"},
        {&P::LowerSpringPressure, 2999.0, nullptr},
        {&P::LowerSpringPressure, -2000000.0, "lower_spring_pressure"},
        {&P::PistonDistance, 35.4, nullptr},
        {&P::PistonDistance, -39.9, nullptr},
        {&P::PistonDistance, 16384.0, "piston"},
        {&P::PistonDistance, -41.0, "piston"},
        {&P::SeawaterTemperature, -2.0, nullptr},
        {&P::SeawaterTemperature, 60.0, "seawater_temperature"},
        {&P::UpperSpringTemperature, 149.0, nullptr},
        {&P::UpperSpringTemperature, 151.0, "upper_spring_temperature"},
        {&P::LowerSpringTemperature, -41.0, "lower_spring_temperature"},
        {&P::IsothermalTemperature, 500.0, "isothermal_temperature"},
        // The force has no range: whatever the load cell says is a reading.
        {&P::LoadCellForce, 2000000.0, nullptr},
        {&P::LoadCellForce, -2000000.0, nullptr},
    };
    // Each case starts from a fresh plausible reply so earlier cases leave nothing behind.
    for (const Case& c : cases) {
        PTO_ControllerDataRep reply = plausibleReply();
        reply.*c.reading = Real(c.value);
        // Null means every checked reading is inside its range; otherwise the returned range names
        // the reading that failed.
        const PtoReadingRange* failing = PtoReplyOutOfRange(reply);
        if (c.failing == nullptr) {
            EXPECT_EQ(failing, nullptr) << c.value << " fails " << (failing != nullptr ? failing->variable : "");
        } else {
            ASSERT_NE(failing, nullptr) << c.failing << " " << c.value;
            EXPECT_STREQ(failing->variable, c.failing);
        }
    }
}

TEST(PtoReplyRanges, NeverLeanOnAWordTheBoxMayFillWithAFixedValue) {
    // The load-dump words and the gap may be anything a box sends.
    PTO_ControllerDataRep reply = plausibleReply();
    reply.LoadDumpVoltage = static_cast<unsigned short>(0xFFFF);
    reply.LoadDumpCurrent = static_cast<unsigned short>(0);
    reply.LoadDumpTemperature = static_cast<unsigned short>(0xFFFF);
    reply.LoadDumpRelays = static_cast<unsigned short>(0xCAFE);
    reply.ShuntRelay = static_cast<unsigned short>(0xBABE);
    EXPECT_EQ(PtoReplyOutOfRange(reply), nullptr);
    // Every range names a field of the table, in its units.
    for (const PtoReadingRange& range : PtoReadingRanges()) {
        // Each range must resolve through FindRecordField and share that field's CSV unit, so a
        // range reports in the unit of its column.
        const RecordField* field = FindRecordField(range.variable);
        ASSERT_NE(field, nullptr) << range.variable;
        EXPECT_STREQ(field->csvUnit, range.units) << range.variable;
        EXPECT_LT(range.lowest, range.highest);
    }
}
