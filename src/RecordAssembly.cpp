/*
 * Fills a record's fields from inputs the caller has already gathered. Tables of member pointers
 * list the hotel fields, the PTO measurements and the controller figures in record order, so each
 * is filled by one loop that copies an array of values by index. Each array of values must
 * therefore follow its table's order. Buoy records take live hotel values and the active
 * controller's figures; plate and canned records take fixed values.
 */
#include "RecordAssembly.h"

#include <cstring>

namespace {

// Reinterprets a 16-bit pattern as a short, so patterns above 0x7FFF become negative values.
short word(uint16_t bits) { return static_cast<short>(bits); }

// Order matches HotelValues and the values array built in AssembleBuoyRecord; storeHotel pairs
// them purely by index.
BigEndian<double> HotelDataRep::*const HotelFields[10] = {
    &HotelDataRep::RawBatteryVoltage, &HotelDataRep::RawBatteryCurrent,   &HotelDataRep::RawRectifiedVoltage,
    &HotelDataRep::RawRectifiedCurrent, &HotelDataRep::RawConvertedCurrent, &HotelDataRep::BatteryVoltage,
    &HotelDataRep::BatteryCurrent,    &HotelDataRep::RectifiedVoltage,    &HotelDataRep::RectifiedCurrent,
    &HotelDataRep::ConvertedCurrent};

// Only AssembleCannedRecord fills these, giving the k-th field the value k+1.
BigEndian<Real> PTO_ControllerDataRep::*const MeasurementFields[8] = {
    &PTO_ControllerDataRep::UpperSpringTemperature, &PTO_ControllerDataRep::LowerSpringTemperature,
    &PTO_ControllerDataRep::SeawaterTemperature,    &PTO_ControllerDataRep::IsothermalTemperature,
    &PTO_ControllerDataRep::UpperSpringPressure,    &PTO_ControllerDataRep::LowerSpringPressure,
    &PTO_ControllerDataRep::LoadCellForce,          &PTO_ControllerDataRep::PistonDistance};

// ScaleFactor .. ComputedPistonSpeed, in record order.
BigEndian<double> LogEntryRep::*const ControllerFields[11] = {
    &LogEntryRep::ScaleFactor,      &LogEntryRep::FudgeFactor,      &LogEntryRep::TargetCurrent,
    &LogEntryRep::TargetStdv,       &LogEntryRep::IntegralInterval, &LogEntryRep::IntegralGain,
    &LogEntryRep::ComputedStdv,     &LogEntryRep::LatchingSpeed,    &LogEntryRep::LatchingDuration,
    &LogEntryRep::LoiterDuration,   &LogEntryRep::ComputedPistonSpeed};

// Assigns values[k] to the k-th field of HotelFields; a swapped table entry would silently store a
// reading under the wrong name.
void storeHotel(HotelDataRep& field, const double (&values)[10]) {
    for (int k = 0; k < 10; ++k) field.*HotelFields[k] = values[k];
}

// The fixed controller values of records that carry none: plate records and
// canned test records.
void storeFixedControllerValues(LogEntryRep& r) {
    // values[k] goes to ControllerFields[k], so ScaleFactor gets 1.0 and ComputedPistonSpeed gets
    // 10.0; TargetCurrent and TargetStdv both get 3.0.
    const double values[11] = {1.0, 2.0, 3.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0};
    for (int k = 0; k < 11; ++k) r.*ControllerFields[k] = values[k];
    r.Controller = 1u;
    r.LatchingControllerState = 2u;
}

}  // namespace

// Raw copy of sizeof(N1_Rep) bytes with no per-field conversion, so the payload must hold at least
// that many bytes.
void StoreNavigation(LogEntryRep& record, const char* payload) { std::memcpy(&record.Ahrs, payload, sizeof(N1_Rep)); }

void StorePtoReply(PTO_ControllerData& field, const PTO_ControllerData* reply) {
    // A null reply value-initialises the field rather than leaving the previous record's bytes in
    // place.
    field = reply != nullptr ? *reply : PTO_ControllerData();
}

// Reading through Real converts the stored field before it is widened to double.
double PistonPosition(const PTO_ControllerData& field) { return static_cast<Real>(field.PistonDistance); }

void AssembleBuoyRecord(LogEntryRep& r, const HotelValues& hotel, Controller::PistonMotion motion,
                        const Controller& c) {
    const double values[10] = {hotel.rawBatteryVoltage, hotel.rawBatteryCurrent, hotel.rawRectifiedVoltage,
                               hotel.rawRectifiedCurrent, hotel.rawConvertedCurrent, hotel.batteryVoltage,
                               hotel.batteryCurrent,    hotel.rectifiedVoltage,    hotel.rectifiedCurrent,
                               hotel.convertedCurrent};
    storeHotel(r.Hotel, values);
    // Any nonzero motion stores 1 and no motion stores 0, so in buoy records this word carries the
    // piston direction, not a relay state.
    r.PTO.ShuntRelay = static_cast<unsigned short>(motion != 0 ? 1 : 0);
    // Must follow ControllerFields order: for example GetMinimumPistonSpeed lands in LatchingSpeed
    // and GetLatchedTime in LatchingDuration.
    const double figures[11] = {c.GetScaleFactor(),
                                c.GetFudgeFactor(),
                                c.GetTargetCurrent(),
                                c.GetTargetStandardDeviation(),
                                c.GetIntegralInterval(),
                                c.GetIntegralGain(),
                                c.GetComputedStandardDeviation(),
                                c.GetMinimumPistonSpeed(),
                                c.GetLatchedTime(),
                                c.GetLoiterTime(),
                                c.GetComputedPistonSpeed()};
    for (int k = 0; k < 11; ++k) r.*ControllerFields[k] = figures[k];
    r.Controller = c.WhichController();
    r.LatchingControllerState = c.InState();
}

void AssemblePlateRecord(LogEntryRep& r) {
    // Value-initialisation clears every hotel and PTO value.
    r.Hotel = HotelDataRep();
    r.PTO = PTO_ControllerData();
    storeFixedControllerValues(r);
}

void AssembleCannedRecord(LogEntryRep& r) {
    N1_Rep& a = r.Ahrs;
    a.rollAngle = word(0xCAFE);
    a.pitchAngle = word(0xBABE);
    a.yawAngleTrue = word(0xFEED);
    a.xRateCorrected = word(0xFACE);
    a.yRateCorrected = word(2);
    a.zRateCorrected = word(4);
    a.xAccel = word(8);
    a.yAccel = word(16);
    a.zAccel = word(32);
    a.northVelocity = word(64);
    a.eastVelocity = word(128);
    a.downVelocity = word(256);
    a.longitudeGPS = 1048576;
    a.latitudeGPS = 16777216;
    a.altitudeGPS = word(4);
    a.xRateTemperature = word(28);
    a.timeITOW = 0xDEADBEEFu;
    a.statusBits = word(0);

    // The braced list binds to the const double(&)[10] parameter as a temporary array.
    storeHotel(r.Hotel, {3.14159265, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0, 1000.0});
    // Gives UpperSpringTemperature 1 through PistonDistance 8.
    for (int k = 0; k < 8; ++k) r.PTO.*MeasurementFields[k] = Real(k + 1);
    r.PTO.LoadDumpVoltage = static_cast<unsigned short>(100);
    r.PTO.LoadDumpCurrent = static_cast<unsigned short>(200);
    r.PTO.LoadDumpTemperature = static_cast<unsigned short>(400);
    r.PTO.LoadDumpRelays = static_cast<unsigned short>(0xCAFE);
    r.PTO.ShuntRelay = static_cast<unsigned short>(0xBABE);
    storeFixedControllerValues(r);
}
