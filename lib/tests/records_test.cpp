/*
 * Pins the binary layout of the logged records: sizes and offsets, big-endian bytes written
 * through the BigEndian wrappers, a zeroed new record, and copies that keep every byte. One full
 * record is written through Log, read back by RecordReader and compared byte for byte with a fixed
 * hex dump. The command and packet codes are fixed to their numbers.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Log.h"
#include "Messages.h"
#include "RecordReader.h"
#include "TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the record's memory as stored, so tests see the stored bytes rather than the values the
// wrappers return.
Bytes bytesAt(const LogEntryRep& record, size_t offset, size_t count) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record) + offset;
    return Bytes(p, p + count);
}

TEST(Records, SizesAndOffsets) {
    // QueueEntryRep is the 280-byte log record plus four bytes. The Ahrs block starts at 16 and
    // its 42 bytes end at 58, so Hotel at 60 leaves two bytes between them; Hotel's 80 bytes are
    // ten doubles ending at 140, where PTO begins.
    EXPECT_EQ(sizeof(LogEntryRep), 280u);
    EXPECT_EQ(sizeof(QueueEntryRep), 284u);
    EXPECT_EQ(sizeof(N1_Rep), 42u);
    EXPECT_EQ(sizeof(HotelDataRep), 80u);
    EXPECT_EQ(sizeof(PTO_ControllerDataRep), 44u);
    EXPECT_EQ(offsetof(LogEntryRep, Hotel), 60u);
}

// Each field is written through its wrapper and found, big-endian, at the
// offset of the record table.
TEST(Records, FieldsLandAtTheirOffsets) {
    LogEntryRep r;  // every byte starts at zero
    r.Epoch = TimeStamp(10, 20);
    r.sequenceNumber = 1ULL;
    r.Ahrs.rollAngle = static_cast<short>(0x0102);
    r.Ahrs.longitudeGPS = 0x0A0B0C0D;
    r.Ahrs.statusBits = static_cast<short>(0x7E7F);
    r.Hotel.RawBatteryVoltage = 1.0;
    r.Hotel.ConvertedCurrent = -2.0;
    r.PTO.UpperSpringTemperature = Real(8);
    r.PTO.PistonDistance = Real(-1);
    r.PTO.ShuntRelay = static_cast<unsigned short>(1);
    r.ScaleFactor = 1.0;
    r.ComputedPistonSpeed = 2.0;
    r.Controller = 3u;
    r.LatchingControllerState = 2u;

    // The stamp puts its second argument first: 20 becomes 0x14 in the first four bytes and 10
    // becomes 0x0A in the next four.
    EXPECT_EQ(bytesAt(r, 0, 8), (Bytes{0, 0, 0, 0x14, 0, 0, 0, 0x0A}));
    EXPECT_EQ(bytesAt(r, 8, 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(bytesAt(r, 16, 2), (Bytes{0x01, 0x02}));
    EXPECT_EQ(bytesAt(r, 40, 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(bytesAt(r, 56, 2), (Bytes{0x7E, 0x7F}));
    // Doubles keep their IEEE 754 bits, highest byte first: 1.0 begins 3F F0 and -2.0 begins C0
    // 00.
    EXPECT_EQ(bytesAt(r, 60, 8), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytesAt(r, 132, 8), (Bytes{0xC0, 0x00, 0, 0, 0, 0, 0, 0}));
    // Real takes four bytes at 1024 counts a unit: 8 is 0x2000 and -1 is 0xFFFFFC00, and
    // PistonDistance sits seven readings on, at 168.
    EXPECT_EQ(bytesAt(r, 140, 4), (Bytes{0, 0, 0x20, 0}));
    EXPECT_EQ(bytesAt(r, 168, 4), (Bytes{0xFF, 0xFF, 0xFC, 0x00}));
    // The five unsigned shorts of PTO run from 172, so ShuntRelay lands at 180; the controller
    // doubles begin at 184, putting the eleventh, ComputedPistonSpeed, at 184 + 10 × 8 = 264.
    EXPECT_EQ(bytesAt(r, 180, 2), (Bytes{0, 1}));
    EXPECT_EQ(bytesAt(r, 184, 8), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytesAt(r, 264, 8), (Bytes{0x40, 0x00, 0, 0, 0, 0, 0, 0}));
    // The two unsigned words close the record at 272 and 276, filling it to 280.
    EXPECT_EQ(bytesAt(r, 272, 4), (Bytes{0, 0, 0, 3}));
    EXPECT_EQ(bytesAt(r, 276, 4), (Bytes{0, 0, 0, 2}));
}

TEST(Records, NewRecordHasZeroStampAndFixedFields) {
    const LogEntryRep r;
    // The 32 bytes at 140 are the eight PTO readings.
    EXPECT_EQ(bytesAt(r, 0, 8), Bytes(8, 0));
    EXPECT_EQ(bytesAt(r, 140, 32), Bytes(32, 0));
}

TEST(Records, CopyKeepsEveryStoredByte) {
    QueueEntryRep a;
    a.Command = WriteToLog;
    // Fills every byte of the log record with a varying pattern so a copy that skipped any byte or
    // gap would differ.
    for (size_t k = 0; k < sizeof a.LogData; ++k) reinterpret_cast<uint8_t*>(&a.LogData)[k] = uint8_t(k * 7 + 1);
    QueueEntryRep b;
    b = a;
    EXPECT_EQ(b.Command, WriteToLog);
    EXPECT_EQ(std::memcmp(&a.LogData, &b.LogData, sizeof a.LogData), 0);
}

// A record written to a data file has the same bytes on every target: the
// expected bytes were worked out independently of this code.
TEST(Records, DataFileBytesAreTheSameOnEveryTarget) {
    LogEntryRep r;
    // Values are chosen so byte order and sign show: the sequence number has eight distinct bytes,
    // the shorts alternate sign, and TargetStdv (index 3) is a quiet NaN.
    r.Epoch = TimeStamp(1765000000, 654321);
    r.sequenceNumber = 0x0102030405060708ULL;
    BigEndian<short> N1_Rep::*const shorts[12] = {
        &N1_Rep::rollAngle, &N1_Rep::pitchAngle, &N1_Rep::yawAngleTrue, &N1_Rep::xRateCorrected,
        &N1_Rep::yRateCorrected, &N1_Rep::zRateCorrected, &N1_Rep::xAccel, &N1_Rep::yAccel,
        &N1_Rep::zAccel, &N1_Rep::northVelocity, &N1_Rep::eastVelocity, &N1_Rep::downVelocity};
    for (int k = 0; k < 12; ++k) r.Ahrs.*shorts[k] = static_cast<short>((k % 2 ? 1 : -1) * (k + 1));
    r.Ahrs.longitudeGPS = -123456789;
    r.Ahrs.latitudeGPS = 987654321;
    r.Ahrs.altitudeGPS = static_cast<short>(-13);
    r.Ahrs.xRateTemperature = static_cast<short>(14);
    r.Ahrs.timeITOW = 0xDEADBEEFu;
    r.Ahrs.statusBits = static_cast<short>(-15);
    BigEndian<double>* const hotel[10] = {&r.Hotel.RawBatteryVoltage, &r.Hotel.RawBatteryCurrent,
                                          &r.Hotel.RawRectifiedVoltage, &r.Hotel.RawRectifiedCurrent,
                                          &r.Hotel.RawConvertedCurrent, &r.Hotel.BatteryVoltage,
                                          &r.Hotel.BatteryCurrent, &r.Hotel.RectifiedVoltage,
                                          &r.Hotel.RectifiedCurrent, &r.Hotel.ConvertedCurrent};
    for (int k = 0; k < 10; ++k) *hotel[k] = k * 1.25 - 3;
    BigEndian<Real>* const pto[8] = {&r.PTO.UpperSpringTemperature, &r.PTO.LowerSpringTemperature,
                                     &r.PTO.SeawaterTemperature,    &r.PTO.IsothermalTemperature,
                                     &r.PTO.UpperSpringPressure,    &r.PTO.LowerSpringPressure,
                                     &r.PTO.LoadCellForce,          &r.PTO.PistonDistance};
    for (int k = 0; k < 8; ++k) *pto[k] = Real(k - 3.5);
    r.PTO.LoadDumpVoltage = static_cast<unsigned short>(1);
    r.PTO.LoadDumpCurrent = static_cast<unsigned short>(65535);
    r.PTO.LoadDumpTemperature = static_cast<unsigned short>(3);
    r.PTO.LoadDumpRelays = static_cast<unsigned short>(4);
    r.PTO.ShuntRelay = static_cast<unsigned short>(5);
    BigEndian<double>* const controller[11] = {&r.ScaleFactor,      &r.FudgeFactor,   &r.TargetCurrent,
                                               &r.TargetStdv,       &r.IntegralInterval, &r.IntegralGain,
                                               &r.ComputedStdv,     &r.LatchingSpeed, &r.LatchingDuration,
                                               &r.LoiterDuration,   &r.ComputedPistonSpeed};
    for (int k = 0; k < 11; ++k) *controller[k] = k == 3 ? std::numeric_limits<double>::quiet_NaN() : k / 8.0;
    r.Controller = 3u;
    r.LatchingControllerState = 2u;

    TempDir dir;
    {
        Log log(dir.Path(), 28000, false);
        log.SaveData(reinterpret_cast<const char*>(&r), sizeof r);
        log.Flush();
        log.Close();
    }
    const std::string expected =
        "0009fbf16933c3400102030405060708ffff0002fffd0004fffb0006fff90008fff7000afff5000cf8a432eb3ade68b1"
        "fff3000edeadbeeffff10000c008000000000000bffc000000000000bfe00000000000003fe800000000000040000000"
        "00000000400a00000000000040120000000000004017000000000000401c0000000000004020800000000000fffff200"
        "fffff600fffffa00fffffe00000002000000060000000a0000000e000001ffff00030004000500000000000000000000"
        "3fc00000000000003fd00000000000007ff80000000000003fe00000000000003fe40000000000003fe8000000000000"
        "3fec0000000000003ff00000000000003ff20000000000003ff40000000000000000000300000002";
    // Exactly one record must come back, and all 280 of its bytes are dumped as lowercase hex for
    // a single comparison.
    const std::vector<LogEntryRep> stored = RecordReader(dir.Path()).ReadAll();
    ASSERT_EQ(stored.size(), 1u);
    std::string hex;
    char digits[3];
    for (uint8_t byte : bytesAt(stored[0], 0, 280)) {
        (void)std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    EXPECT_EQ(hex, expected);
}

TEST(Records, CommandAndPacketCodes) {
    // These numbers travel in queue entries and packets, so a renumbering must fail here; 20555 is
    // 0x504B, the type bytes of the codec test's ping packet, and 20017 is 0x4E31, the 'N' '1' of
    // NavigationData1.
    EXPECT_EQ(WriteToLog, 0);
    EXPECT_EQ(ChangeLog, 1);
    EXPECT_EQ(Shutdown, 2);
    EXPECT_EQ(NavigationData1, 20017);
    EXPECT_EQ(Ping, 20555);
    EXPECT_EQ(ErrorResponse, 5397);
    EXPECT_EQ(ShortPacketAngleData2, 16946);
}

}  // namespace
