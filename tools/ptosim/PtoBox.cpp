/*
 * Holds one PTO_ControllerDataRep that the constructor fills with fixed starting values, that the
 * setters replace whole or only in its piston field, and that Readings returns as a copy. Every
 * access to it takes the one mutex, so a reply never mixes fields from two updates. IsRequest is
 * static and touches no state.
 */
#include "PtoBox.h"

#include <cstring>

PtoBox::PtoBox() {
    _readings.UpperSpringTemperature = Real(14.5);
    _readings.LowerSpringTemperature = Real(13.75);
    _readings.SeawaterTemperature = Real(11.25);
    _readings.IsothermalTemperature = Real(18.0);
    _readings.UpperSpringPressure = Real(152.5);
    _readings.LowerSpringPressure = Real(149.0);
    _readings.LoadCellForce = Real(0);
    _readings.PistonDistance = Real(0);
    _readings.LoadDumpVoltage = static_cast<unsigned short>(48);
    _readings.LoadDumpCurrent = static_cast<unsigned short>(2);
    _readings.LoadDumpTemperature = static_cast<unsigned short>(31);
    _readings.LoadDumpRelays = static_cast<unsigned short>(0);
    _readings.ShuntRelay = static_cast<unsigned short>(0);
}

// Matches only when the length is exactly the request length and every byte agrees, so a longer
// buffer that starts with the request text still fails.
bool PtoBox::IsRequest(const char* bytes, size_t length) {
    return length == PTO_RequestLength && std::memcmp(bytes, PTO_Request, PTO_RequestLength) == 0;
}

void PtoBox::SetReadings(const PTO_ControllerDataRep& readings) {
    std::lock_guard<std::mutex> guard(_lock);
    _readings = readings;
}

void PtoBox::SetPistonDistance(double inches) {
    std::lock_guard<std::mutex> guard(_lock);
    _readings.PistonDistance = Real(inches);
}

PTO_ControllerDataRep PtoBox::Readings() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _readings;
}
