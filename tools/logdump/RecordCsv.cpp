#include "RecordCsv.h"

#include <time.h>

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace {

std::string text(short v) { return std::to_string(v); }
std::string text(unsigned short v) { return std::to_string(v); }
std::string text(int v) { return std::to_string(v); }
std::string text(unsigned int v) { return std::to_string(v); }
std::string text(unsigned long long v) { return std::to_string(v); }
std::string text(double v) { return RecordCsv::Number(v); }
std::string text(Real v) { return RecordCsv::Number(double(v)); }
std::string text(const TimeStamp& v) { return RecordCsv::IsoTime(v); }
template <typename T>
std::string text(const BigEndian<T>& field) {
    return text(T(field));
}

struct Field {
    const char* name;
    std::string (*format)(const LogEntryRep&);
};

const Field Fields[] = {
    {"Epoch", [](const LogEntryRep& r) { return text(r.Epoch); }},
    {"sequenceNumber", [](const LogEntryRep& r) { return text(r.sequenceNumber); }},
    {"rollAngle", [](const LogEntryRep& r) { return text(r.Ahrs.rollAngle); }},
    {"pitchAngle", [](const LogEntryRep& r) { return text(r.Ahrs.pitchAngle); }},
    {"yawAngleTrue", [](const LogEntryRep& r) { return text(r.Ahrs.yawAngleTrue); }},
    {"xRateCorrected", [](const LogEntryRep& r) { return text(r.Ahrs.xRateCorrected); }},
    {"yRateCorrected", [](const LogEntryRep& r) { return text(r.Ahrs.yRateCorrected); }},
    {"zRateCorrected", [](const LogEntryRep& r) { return text(r.Ahrs.zRateCorrected); }},
    {"xAccel", [](const LogEntryRep& r) { return text(r.Ahrs.xAccel); }},
    {"yAccel", [](const LogEntryRep& r) { return text(r.Ahrs.yAccel); }},
    {"zAccel", [](const LogEntryRep& r) { return text(r.Ahrs.zAccel); }},
    {"northVelocity", [](const LogEntryRep& r) { return text(r.Ahrs.northVelocity); }},
    {"eastVelocity", [](const LogEntryRep& r) { return text(r.Ahrs.eastVelocity); }},
    {"downVelocity", [](const LogEntryRep& r) { return text(r.Ahrs.downVelocity); }},
    {"longitudeGPS", [](const LogEntryRep& r) { return text(r.Ahrs.longitudeGPS); }},
    {"latitudeGPS", [](const LogEntryRep& r) { return text(r.Ahrs.latitudeGPS); }},
    {"altitudeGPS", [](const LogEntryRep& r) { return text(r.Ahrs.altitudeGPS); }},
    {"xRateTemperature", [](const LogEntryRep& r) { return text(r.Ahrs.xRateTemperature); }},
    {"timeITOW", [](const LogEntryRep& r) { return text(r.Ahrs.timeITOW); }},
    {"statusBits", [](const LogEntryRep& r) { return text(r.Ahrs.statusBits); }},
    {"RawBatteryVoltage", [](const LogEntryRep& r) { return text(r.Hotel.RawBatteryVoltage); }},
    {"RawBatteryCurrent", [](const LogEntryRep& r) { return text(r.Hotel.RawBatteryCurrent); }},
    {"RawRectifiedVoltage", [](const LogEntryRep& r) { return text(r.Hotel.RawRectifiedVoltage); }},
    {"RawRectifiedCurrent", [](const LogEntryRep& r) { return text(r.Hotel.RawRectifiedCurrent); }},
    {"RawConvertedCurrent", [](const LogEntryRep& r) { return text(r.Hotel.RawConvertedCurrent); }},
    {"BatteryVoltage", [](const LogEntryRep& r) { return text(r.Hotel.BatteryVoltage); }},
    {"BatteryCurrent", [](const LogEntryRep& r) { return text(r.Hotel.BatteryCurrent); }},
    {"RectifiedVoltage", [](const LogEntryRep& r) { return text(r.Hotel.RectifiedVoltage); }},
    {"RectifiedCurrent", [](const LogEntryRep& r) { return text(r.Hotel.RectifiedCurrent); }},
    {"ConvertedCurrent", [](const LogEntryRep& r) { return text(r.Hotel.ConvertedCurrent); }},
    {"UpperSpringTemperature", [](const LogEntryRep& r) { return text(r.PTO.UpperSpringTemperature); }},
    {"LowerSpringTemperature", [](const LogEntryRep& r) { return text(r.PTO.LowerSpringTemperature); }},
    {"SeawaterTemperature", [](const LogEntryRep& r) { return text(r.PTO.SeawaterTemperature); }},
    {"IsothermalTemperature", [](const LogEntryRep& r) { return text(r.PTO.IsothermalTemperature); }},
    {"UpperSpringPressure", [](const LogEntryRep& r) { return text(r.PTO.UpperSpringPressure); }},
    {"LowerSpringPressure", [](const LogEntryRep& r) { return text(r.PTO.LowerSpringPressure); }},
    {"LoadCellForce", [](const LogEntryRep& r) { return text(r.PTO.LoadCellForce); }},
    {"PistonDistance", [](const LogEntryRep& r) { return text(r.PTO.PistonDistance); }},
    {"LoadDumpVoltage", [](const LogEntryRep& r) { return text(r.PTO.LoadDumpVoltage); }},
    {"LoadDumpCurrent", [](const LogEntryRep& r) { return text(r.PTO.LoadDumpCurrent); }},
    {"LoadDumpTemperature", [](const LogEntryRep& r) { return text(r.PTO.LoadDumpTemperature); }},
    {"LoadDumpRelays", [](const LogEntryRep& r) { return text(r.PTO.LoadDumpRelays); }},
    {"ShuntRelay", [](const LogEntryRep& r) { return text(r.PTO.ShuntRelay); }},
    {"ScaleFactor", [](const LogEntryRep& r) { return text(r.ScaleFactor); }},
    {"FudgeFactor", [](const LogEntryRep& r) { return text(r.FudgeFactor); }},
    {"TargetCurrent", [](const LogEntryRep& r) { return text(r.TargetCurrent); }},
    {"TargetStdv", [](const LogEntryRep& r) { return text(r.TargetStdv); }},
    {"IntegralInterval", [](const LogEntryRep& r) { return text(r.IntegralInterval); }},
    {"IntegralGain", [](const LogEntryRep& r) { return text(r.IntegralGain); }},
    {"ComputedStdv", [](const LogEntryRep& r) { return text(r.ComputedStdv); }},
    {"LatchingSpeed", [](const LogEntryRep& r) { return text(r.LatchingSpeed); }},
    {"LatchingDuration", [](const LogEntryRep& r) { return text(r.LatchingDuration); }},
    {"LoiterDuration", [](const LogEntryRep& r) { return text(r.LoiterDuration); }},
    {"ComputedPistonSpeed", [](const LogEntryRep& r) { return text(r.ComputedPistonSpeed); }},
    {"Controller", [](const LogEntryRep& r) { return text(r.Controller); }},
    {"LatchingControllerState", [](const LogEntryRep& r) { return text(r.LatchingControllerState); }},
};

const size_t FieldCount = sizeof Fields / sizeof Fields[0];

}  // namespace

std::vector<std::string> RecordCsv::AllColumns() {
    std::vector<std::string> names;
    for (const Field& f : Fields) names.push_back(f.name);
    return names;
}

RecordCsv::RecordCsv(const std::vector<std::string>& columns) {
    for (const std::string& name : columns) {
        size_t k = 0;
        while (k < FieldCount && name != Fields[k].name) ++k;
        if (k == FieldCount) throw std::invalid_argument("no column named '" + name + "'");
        _columns.push_back(k);
    }
}

void RecordCsv::Header(std::ostream& out) const {
    for (size_t k = 0; k < _columns.size(); ++k) out << (k ? "," : "") << Fields[_columns[k]].name;
    out << '\n';
}

void RecordCsv::Row(std::ostream& out, const LogEntryRep& record) const {
    std::string line;
    for (size_t k = 0; k < _columns.size(); ++k) {
        if (k) line += ',';
        line += Fields[_columns[k]].format(record);
    }
    out << line << '\n';
}

std::string RecordCsv::IsoTime(const TimeStamp& time) {
    const int64_t micro = int64_t(time.Seconds()) * 1000000 + time.MicroSeconds();
    int64_t seconds = micro / 1000000, fraction = micro % 1000000;
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const time_t whole = static_cast<time_t>(seconds);
    tm utc{};
    char date[32], text[48];
    if (gmtime_r(&whole, &utc) == nullptr || strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &utc) == 0)
        return std::to_string(seconds) + "s";
    (void)std::snprintf(text, sizeof text, "%s.%06dZ", date, static_cast<int>(fraction));
    return text;
}

std::string RecordCsv::Number(double value) {
    char digits[32];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, end.ptr);
}
