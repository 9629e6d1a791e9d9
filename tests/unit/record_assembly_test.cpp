// The record's assembly steps on inputs of the test's own, read back through
// the record field table by name, as the data products read them.

#include "RecordAssembly.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstddef>

#include "RecordFields.h"
#include "latching.h"
#include "resistive.h"

namespace {

// Looks the name up in the record field table and reads that field's stored value from the record.
// An unknown name fails the test through EXPECT_NE and returns 0.0 rather than dereferencing null,
// so the caller's own check fails as well.
double field(const LogEntryRep& r, const char* name) {
    const RecordField* f = FindRecordField(name);
    EXPECT_NE(f, nullptr) << name;
    return f != nullptr ? f->stored(r) : 0.0;
}

// Bit for bit, so a figure the controller has no value for yet (NaN) must
// come through as the same NaN.
::testing::AssertionResult sameBits(double stored, double value) {
    // Compares the two object representations instead of the values. A NaN then matches the
    // identical NaN, which EXPECT_EQ on doubles never does because NaN compares unequal to itself,
    // and +0.0 and -0.0 count as different.
    if (std::memcmp(&stored, &value, sizeof stored) == 0)  // NOLINT(bugprone-suspicious-memory-comparison)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << stored << " stored for " << value;
}

// A record whose every byte is set, so a step that leaves a field alone or
// zeroes it shows.
LogEntryRep filled() {
    LogEntryRep r;
    // The 0xA5 pattern reaches every byte, padding included. Any field a step writes then stands
    // out from it, and so does a field it wrongly zeroes or skips.
    std::memset(static_cast<void*>(&r), 0xA5, sizeof r);
    return r;
}

// AssembleBuoyRecord must copy the ten hotel values, set ShuntRelay from the piston motion, and
// copy the latching controller's settings and state. The navigation block and the PTO bytes before
// ShuntRelay must stay untouched.
TEST(RecordAssembly, BuoyRecordTakesHotelValuesDirectionAndOneControllersState) {
    Latching c;
    c.SetScaleFactor(1.5);
    c.SetFudgeFactor(0.25);
    c.SetTargetStandardDeviation(3.5);
    c.SetIntegralGain(0.125);
    c.SetMinimumPistonSpeed(4.75);
    c.SetLatchedTime(1.25);
    c.SetLoiterTime(2.5);
    // The braced values 1 to 10 follow the order of hotelNames, so the field at index k must read
    // k + 1.
    const HotelValues hotel{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const char* hotelNames[10] = {"RawBatteryVoltage", "RawBatteryCurrent", "RawRectifiedVoltage",
                                  "RawRectifiedCurrent", "RawConvertedCurrent", "BatteryVoltage",
                                  "BatteryCurrent",     "RectifiedVoltage",  "RectifiedCurrent",
                                  "ConvertedCurrent"};
    // Both motions run so that ShuntRelay is seen at 1.0 for Extending and at 0.0 for Retracting.
    for (auto motion : {Controller::Retracting, Controller::Extending}) {
        LogEntryRep r = filled();
        // A copy taken before assembly, so the regions assembly must not touch can be compared
        // byte for byte afterwards.
        const LogEntryRep before = r;
        AssembleBuoyRecord(r, hotel, motion, c);
        for (int k = 0; k < 10; ++k) EXPECT_EQ(field(r, hotelNames[k]), k + 1) << hotelNames[k];
        EXPECT_EQ(field(r, "ShuntRelay"), motion == Controller::Extending ? 1.0 : 0.0);
        // The figures checked with sameBits are read back through the controller's getters.
        // Whatever the controller reports, NaN included, must therefore be stored unchanged.
        EXPECT_TRUE(sameBits(field(r, "ScaleFactor"), c.GetScaleFactor()));
        EXPECT_EQ(field(r, "FudgeFactor"), 0.25);
        EXPECT_EQ(field(r, "TargetStdv"), 3.5);
        EXPECT_TRUE(sameBits(field(r, "IntegralInterval"), c.GetIntegralInterval()));
        EXPECT_EQ(field(r, "IntegralGain"), 0.125);
        EXPECT_TRUE(sameBits(field(r, "ComputedStdv"), c.GetComputedStandardDeviation()));
        EXPECT_EQ(field(r, "LatchingSpeed"), 4.75);
        EXPECT_TRUE(sameBits(field(r, "LatchingDuration"), c.GetLatchedTime()));
        EXPECT_TRUE(sameBits(field(r, "LoiterDuration"), c.GetLoiterTime()));
        EXPECT_TRUE(sameBits(field(r, "ComputedPistonSpeed"), c.GetComputedPistonSpeed()));
        EXPECT_EQ(field(r, "Controller"), Controller::Latched);
        EXPECT_EQ(field(r, "LatchingControllerState"), c.InState());
        // The navigation data and the box's own bytes are not assembly's.
        EXPECT_EQ(std::memcmp(&r.Ahrs, &before.Ahrs, sizeof r.Ahrs), 0);
        // The comparison length stops at offsetof(ShuntRelay). ShuntRelay, which assembly writes,
        // and every byte after it are excluded; only the earlier PTO bytes must keep the filled
        // pattern.
        EXPECT_EQ(std::memcmp(&r.PTO, &before.PTO, offsetof(PTO_ControllerDataRep, ShuntRelay)), 0);
    }
}

// With a reply, StorePtoReply copies it byte for byte into the PTO block. With null, it zeroes the
// block, and HasPtoReply then reports no reply.
TEST(RecordAssembly, PtoReplyIsKeptAsSentOrZeroedWhenMissing) {
    PTO_ControllerData reply;
    // 0x5A differs from filled()'s 0xA5, so a copy that skipped any byte would leave a mismatch.
    std::memset(static_cast<void*>(&reply), 0x5A, sizeof reply);
    reply.PistonDistance = Real(-12.5);

    LogEntryRep r = filled();
    StorePtoReply(r.PTO, &reply);
    EXPECT_EQ(std::memcmp(&r.PTO, &reply, sizeof reply), 0);
    EXPECT_EQ(PistonPosition(r.PTO), -12.5);

    StorePtoReply(r.PTO, nullptr);
    // The expected image of the PTO block once a missing reply has been stored.
    const PTO_ControllerData zero{};
    EXPECT_EQ(std::memcmp(&r.PTO, &zero, sizeof zero), 0);
    EXPECT_FALSE(HasPtoReply(r));
}

TEST(RecordAssembly, PlateAndCannedRecordsCarryTheFixedControllerValues) {
    // Both assemblers take only the record. Each must write the same fixed controller figures,
    // whatever the record held before.
    for (auto assemble : {AssemblePlateRecord, AssembleCannedRecord}) {
        LogEntryRep r = filled();
        assemble(r);
        const char* names[11] = {"ScaleFactor",    "FudgeFactor",      "TargetCurrent",  "TargetStdv",
                                 "IntegralInterval", "IntegralGain",   "ComputedStdv",   "LatchingSpeed",
                                 "LatchingDuration", "LoiterDuration", "ComputedPistonSpeed"};
        // TargetCurrent and TargetStdv both expect 3, so the later entries shift by one. For
        // example IntegralInterval expects 4 and ComputedPistonSpeed expects 10.
        const double values[11] = {1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10};
        for (int k = 0; k < 11; ++k) EXPECT_EQ(field(r, names[k]), values[k]) << names[k];
        EXPECT_EQ(field(r, "Controller"), 1.0);
        EXPECT_EQ(field(r, "LatchingControllerState"), 2.0);
    }
    // A plate has no hotel or PTO data, and its navigation data is the unit's.
    LogEntryRep plate = filled();
    const LogEntryRep before = plate;
    AssemblePlateRecord(plate);
    // A value-initialised hotel block: the plate record's hotel bytes must equal it exactly.
    const HotelDataRep noHotel{};
    EXPECT_EQ(std::memcmp(&plate.Hotel, &noHotel, sizeof noHotel), 0);
    EXPECT_FALSE(HasPtoReply(plate));
    EXPECT_EQ(std::memcmp(&plate.Ahrs, &before.Ahrs, sizeof plate.Ahrs), 0);
}

TEST(RecordAssembly, NavigationPayloadIsStoredAsSent) {
    // The payload is exactly one N1_Rep long. Because 7 is coprime with 256, k*7+1 gives each of
    // the 42 bytes a different value, so a shifted or reordered copy would show.
    char payload[sizeof(N1_Rep)];
    for (size_t k = 0; k < sizeof payload; ++k) payload[k] = static_cast<char>(k * 7 + 1);
    LogEntryRep r = filled();
    // StoreNavigation must place the payload into Ahrs exactly as received, with no reordering of
    // its bytes.
    StoreNavigation(r, payload);
    EXPECT_EQ(std::memcmp(&r.Ahrs, payload, sizeof payload), 0);
}

}  // namespace
