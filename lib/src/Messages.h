#ifndef LOGGER_MESSAGES_H
#define LOGGER_MESSAGES_H

#include <cstddef>
#include <cstdint>

#include "Endian.h"
#include "Fixed.h"
#include "TimeStamp.h"

// Fixed byte layouts that are stored in data files, sent as datagrams or
// received from the devices. Every multi-byte field is big-endian and every
// wrapper has an alignment of 1, so the gaps below are spelled out as bytes
// and each size and offset is checked at compile time.

// Type codes of the NAV440 packets: the two ASCII type bytes, first in the
// high byte.
enum NAV440_Packets {
    Ping = 0x504B,
    Echo = 0x4348,
    GetPacket = 0x4750,
    AlgorithmReset = 0x4152,
    SoftwareReset = 0x5352,
    ErrorResponse = 0x1515,
    Calibrate = 0x5743,
    CalibrationComplete = 0x4343,
    Identifcation = 0x4944,
    Version = 0x5652,
    Test = 0x5430,
    ScaledSensor0 = 0x5330,
    ScaledSensor1 = 0x5331,
    ScaledSensor2 = 0x5332,
    AngleData0 = 0x4130,
    AngleData1 = 0x4131,
    AngleData2 = 0x4132,
    NavigationData0 = 0x4E30,
    NavigationData1 = 0x4E31,
    ShortPacketAngleData1 = 0x4231,
    ShortPacketAngleData2 = 0x4232
};

// Payload of the NAV440 NavigationData1 packet, raw device units.
struct N1_Rep {
    BigEndian<short> rollAngle;
    BigEndian<short> pitchAngle;
    BigEndian<short> yawAngleTrue;
    BigEndian<short> xRateCorrected;
    BigEndian<short> yRateCorrected;
    BigEndian<short> zRateCorrected;
    BigEndian<short> xAccel;
    BigEndian<short> yAccel;
    BigEndian<short> zAccel;
    BigEndian<short> northVelocity;
    BigEndian<short> eastVelocity;
    BigEndian<short> downVelocity;
    BigEndian<int> longitudeGPS;
    BigEndian<int> latitudeGPS;
    BigEndian<short> altitudeGPS;
    BigEndian<short> xRateTemperature;
    BigEndian<unsigned int> timeITOW;
    BigEndian<short> statusBits;
};
typedef N1_Rep N1_Response;

// Hotel power measurements: five raw LabJack inputs in volts, then the same
// channels converted to volts and amperes.
struct HotelDataRep {
    BigEndian<double> RawBatteryVoltage;
    BigEndian<double> RawBatteryCurrent;
    BigEndian<double> RawRectifiedVoltage;
    BigEndian<double> RawRectifiedCurrent;
    BigEndian<double> RawConvertedCurrent;
    BigEndian<double> BatteryVoltage;
    BigEndian<double> BatteryCurrent;
    BigEndian<double> RectifiedVoltage;
    BigEndian<double> RectifiedCurrent;
    BigEndian<double> ConvertedCurrent;
};

// Coded values of the record's controller fields. A tag of their own, so
// the controller classes (which carry it as a base) and the data tools that
// decode the records share one definition without the tools linking the
// controllers.
struct ControllerKinds {
    // The record's Controller field: the answer of WhichController.
    enum ControllerKind : uint32_t { Resistive = 1, Scheduled = 2, Latched = 3 };
};
// The record's LatchingControllerState while the latching controller runs.
enum class LatchingState : uint32_t { Normal = 1, Latched = 2, Loiter = 3 };

// Reply of the PTO controller box, received as raw bytes.
struct PTO_ControllerDataRep {
    BigEndian<Real> UpperSpringTemperature;
    BigEndian<Real> LowerSpringTemperature;
    BigEndian<Real> SeawaterTemperature;
    BigEndian<Real> IsothermalTemperature;
    BigEndian<Real> UpperSpringPressure;
    BigEndian<Real> LowerSpringPressure;
    BigEndian<Real> LoadCellForce;
    BigEndian<Real> PistonDistance;
    BigEndian<unsigned short> LoadDumpVoltage;
    BigEndian<unsigned short> LoadDumpCurrent;
    BigEndian<unsigned short> LoadDumpTemperature;
    BigEndian<unsigned short> LoadDumpRelays;
    BigEndian<unsigned short> ShuntRelay;
    unsigned char trailingGap[2] = {0, 0};
};
typedef PTO_ControllerDataRep PTO_ControllerData;

// The PTO controller box listens for the logger on this TCP port.
constexpr uint16_t PTO_Port = 667;

// The PTO controller box answers this request text (sent without a
// terminating zero) with one PTO_ControllerDataRep.
constexpr char PTO_Request[] = "Lwxhn ed fvnov, edb ay cruajb abniy te";
constexpr size_t PTO_RequestLength = sizeof PTO_Request - 1;

// The 280-byte sample record stored in the data files and broadcast.
struct LogEntryRep {
    BigEndian<TimeStamp> Epoch;
    BigEndian<unsigned long long> sequenceNumber;
    N1_Rep Ahrs;
    unsigned char alignmentGap[2] = {0, 0};
    HotelDataRep Hotel;
    PTO_ControllerDataRep PTO;
    BigEndian<double> ScaleFactor;
    BigEndian<double> FudgeFactor;
    BigEndian<double> TargetCurrent;
    BigEndian<double> TargetStdv;
    BigEndian<double> IntegralInterval;
    BigEndian<double> IntegralGain;
    BigEndian<double> ComputedStdv;
    BigEndian<double> LatchingSpeed;
    BigEndian<double> LatchingDuration;
    BigEndian<double> LoiterDuration;
    BigEndian<double> ComputedPistonSpeed;
    BigEndian<unsigned int> Controller;
    BigEndian<unsigned int> LatchingControllerState;
};
typedef LogEntryRep LogEntry;

enum BroadcastThreadCommands : int32_t { WriteToLog = 0, ChangeLog = 1, Shutdown = 2 };

// Element of the record queue between the acquisition and broadcast threads.
struct QueueEntryRep {
    BroadcastThreadCommands Command;
    LogEntryRep LogData;
};
typedef QueueEntryRep QueueEntry;

static_assert(sizeof(N1_Rep) == 42, "N1_Rep is 42 bytes");
static_assert(offsetof(N1_Rep, longitudeGPS) == 24 && offsetof(N1_Rep, altitudeGPS) == 32 &&
                  offsetof(N1_Rep, timeITOW) == 36 && offsetof(N1_Rep, statusBits) == 40,
              "N1_Rep offsets");
static_assert(sizeof(HotelDataRep) == 80, "HotelDataRep is 80 bytes");
static_assert(offsetof(HotelDataRep, ConvertedCurrent) == 72, "HotelDataRep offsets");
static_assert(sizeof(PTO_ControllerDataRep) == 44, "PTO_ControllerDataRep is 44 bytes");
static_assert(PTO_RequestLength == 38, "the PTO request is 38 characters");
static_assert(offsetof(PTO_ControllerDataRep, PistonDistance) == 28 &&
                  offsetof(PTO_ControllerDataRep, LoadDumpVoltage) == 32 &&
                  offsetof(PTO_ControllerDataRep, ShuntRelay) == 40,
              "PTO_ControllerDataRep offsets");
static_assert(sizeof(LogEntryRep) == 280, "LogEntryRep is 280 bytes");
static_assert(offsetof(LogEntryRep, sequenceNumber) == 8 && offsetof(LogEntryRep, Ahrs) == 16 &&
                  offsetof(LogEntryRep, Hotel) == 60 && offsetof(LogEntryRep, PTO) == 140 &&
                  offsetof(LogEntryRep, ScaleFactor) == 184 && offsetof(LogEntryRep, FudgeFactor) == 192 &&
                  offsetof(LogEntryRep, TargetCurrent) == 200 && offsetof(LogEntryRep, TargetStdv) == 208 &&
                  offsetof(LogEntryRep, IntegralInterval) == 216 && offsetof(LogEntryRep, IntegralGain) == 224 &&
                  offsetof(LogEntryRep, ComputedStdv) == 232 && offsetof(LogEntryRep, LatchingSpeed) == 240 &&
                  offsetof(LogEntryRep, LatchingDuration) == 248 && offsetof(LogEntryRep, LoiterDuration) == 256 &&
                  offsetof(LogEntryRep, ComputedPistonSpeed) == 264 && offsetof(LogEntryRep, Controller) == 272 &&
                  offsetof(LogEntryRep, LatchingControllerState) == 276,
              "LogEntryRep offsets");
static_assert(sizeof(BroadcastThreadCommands) == 4, "command is a 32-bit word");
static_assert(sizeof(QueueEntryRep) == 284 && offsetof(QueueEntryRep, LogData) == 4, "QueueEntryRep layout");

#endif
