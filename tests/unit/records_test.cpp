/*
 * Pins the binary layout of the log record: the sizes of the record and its blocks, the offset of
 * each field, and the big-endian bytes each field wrapper stores. The tests also cover the zero
 * state of a new record, copying of a queue entry, and the numeric values of the queue commands
 * and packet codes. Fields are written through their wrapper types and read back as raw bytes
 * through bytesAt.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies count raw bytes starting at offset into the record. Bounds are not checked, so callers
// keep offset + count within sizeof(LogEntryRep).
Bytes bytesAt(const LogEntryRep& record, size_t offset, size_t count) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record) + offset;
    return Bytes(p, p + count);
}

TEST(Records, SizesAndOffsets) {
    // A queue entry is 4 bytes longer than the record it carries. The navigation block runs from
    // 16 to 58, so Hotel at 60 leaves two bytes between them.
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
    // The expected bytes put 20 (0x14) in bytes 0 to 3 and 10 (0x0A) in bytes 4 to 7. The second
    // constructor argument is therefore stored first.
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

    EXPECT_EQ(bytesAt(r, 0, 8), (Bytes{0, 0, 0, 0x14, 0, 0, 0, 0x0A}));
    EXPECT_EQ(bytesAt(r, 8, 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(bytesAt(r, 16, 2), (Bytes{0x01, 0x02}));
    EXPECT_EQ(bytesAt(r, 40, 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(bytesAt(r, 56, 2), (Bytes{0x7E, 0x7F}));
    // The double 1.0 is stored big-endian as 3F F0 followed by zeros; -2.0 at offset 132 is C0 00
    // followed by zeros.
    EXPECT_EQ(bytesAt(r, 60, 8), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytesAt(r, 132, 8), (Bytes{0xC0, 0x00, 0, 0, 0, 0, 0, 0}));
    // Real(8) appears as 0x00002000 = 8192 and Real(-1) as 0xFFFFFC00 = -1024. Real is thus stored
    // as a 32-bit two's-complement value 1024 times the number.
    EXPECT_EQ(bytesAt(r, 140, 4), (Bytes{0, 0, 0x20, 0}));
    EXPECT_EQ(bytesAt(r, 168, 4), (Bytes{0xFF, 0xFF, 0xFC, 0x00}));
    EXPECT_EQ(bytesAt(r, 180, 2), (Bytes{0, 1}));
    EXPECT_EQ(bytesAt(r, 184, 8), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytesAt(r, 264, 8), (Bytes{0x40, 0x00, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytesAt(r, 272, 4), (Bytes{0, 0, 0, 3}));
    EXPECT_EQ(bytesAt(r, 276, 4), (Bytes{0, 0, 0, 2}));
}

TEST(Records, NewRecordHasZeroStampAndFixedFields) {
    const LogEntryRep r;
    EXPECT_EQ(bytesAt(r, 0, 8), Bytes(8, 0));
    // Bytes 140 to 171 are the first 32 bytes of the PTO block, which a new record must hold at
    // zero.
    EXPECT_EQ(bytesAt(r, 140, 32), Bytes(32, 0));
}

TEST(Records, CopyKeepsEveryStoredByte) {
    QueueEntryRep a;
    a.Command = WriteToLog;
    // Every byte of LogData gets a distinct nonzero value, so assignment that dropped or moved any
    // byte would fail the memcmp.
    for (size_t k = 0; k < sizeof a.LogData; ++k) reinterpret_cast<uint8_t*>(&a.LogData)[k] = uint8_t(k * 7 + 1);
    QueueEntryRep b;
    b = a;
    EXPECT_EQ(b.Command, WriteToLog);
    EXPECT_EQ(std::memcmp(&a.LogData, &b.LogData, sizeof a.LogData), 0);
}

// The codes are pinned here, so any renumbering fails this test.
TEST(Records, CommandAndPacketCodes) {
    EXPECT_EQ(WriteToLog, 0);
    EXPECT_EQ(ChangeLog, 1);
    EXPECT_EQ(Shutdown, 2);
    EXPECT_EQ(NavigationData1, 20017);
    EXPECT_EQ(Ping, 20555);
    EXPECT_EQ(ErrorResponse, 5397);
    EXPECT_EQ(ShortPacketAngleData2, 16946);
}

}  // namespace
