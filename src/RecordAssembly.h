#ifndef LOGGER_RECORDASSEMBLY_H
#define LOGGER_RECORDASSEMBLY_H

#include "Messages.h"
#include "controller.h"

// Filling a record from its inputs, without a thread, a device or a clock:
// the acquisition thread gathers the inputs and calls these, and the tests
// and fuzz targets call the same steps on inputs of their own. The time
// stamp and the sequence number are the committer's, not assembly's.

// The control thread's hotel values, in the record's order.
struct HotelValues {
    double rawBatteryVoltage, rawBatteryCurrent, rawRectifiedVoltage, rawRectifiedCurrent, rawConvertedCurrent;
    double batteryVoltage, batteryCurrent, rectifiedVoltage, rectifiedCurrent, convertedCurrent;
};

// The NavigationData1 payload as the unit sent it (42 bytes).
void StoreNavigation(LogEntryRep& record, const char* payload);

// The box's reply as it came, or, for a sample without one (null), zeros in
// every byte of the field, so no record carries a stale reply.
void StorePtoReply(PTO_ControllerData& field, const PTO_ControllerData* reply);

// The piston position of a reply, in inches, as the controller is told it.
double PistonPosition(const PTO_ControllerData& field);

// A buoy record: the hotel values, the piston direction in the shunt relay
// word, and one controller's parameters, figures and state.
void AssembleBuoyRecord(LogEntryRep& record, const HotelValues& hotel, Controller::PistonMotion motion,
                        const Controller& controller);

// A plate record: no hotel values, no PTO field, the fixed controller values.
void AssemblePlateRecord(LogEntryRep& record);

// The canned test record: every field a recognisable pattern.
void AssembleCannedRecord(LogEntryRep& record);

#endif
