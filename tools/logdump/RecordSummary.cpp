/*
 * Builds one summary from records fed run by run, then prints it. Add counts records and runs, and
 * credits the time between consecutive records of a run to the controller, and the latching state,
 * of the earlier record. It also sums rectified power and tracks the ranges of the position and
 * piston fields. StartRun between runs keeps an interval from spanning two runs. Report joins
 * these with the gap and hole counts of a RecordCheck that saw the same records.
 */
#include "RecordSummary.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "RecordCsv.h"
#include "Messages.h"

namespace {

std::string controllerName(uint32_t kind) {
    switch (kind) {
        case ControllerKinds::Resistive: return "Resistive";
        case ControllerKinds::Scheduled: return "Gain Scheduled";
        case ControllerKinds::Latched: return "Latching";
        // An unknown kind is shown as its number.
        default: return std::to_string(kind);
    }
}

std::string stateName(uint32_t state) {
    switch (static_cast<LatchingState>(state)) {
        case LatchingState::Normal: return "Normal";
        case LatchingState::Latched: return "Latched";
        case LatchingState::Loiter: return "Loiter";
        default: return std::to_string(state);
    }
}

std::string format(const char* pattern, double value) {
    char text[64];
    (void)std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

RecordSummary::RecordSummary()
    : _records(0), _runs(0), _first(true), _previousController(0), _previousState(0), _recorded(0),
      _intervals(0), _powerSum(0), _peakPower(0) {
    for (const char* name : {"latitude", "longitude", "piston"}) _ranges.push_back({FindRecordField(name), 0, 0, 0});
}

void RecordSummary::StartRun() { _first = true; }

void RecordSummary::Add(const LogEntryRep& record, const TimeStamp& time) {
    // The start is set by the first record of all and is not reset by later runs.
    if (_records == 0) _start = time;
    _end = time;
    // The first record of a run starts a run and adds no interval.
    if (_first) {
        ++_runs;
    } else {
        // The time up to this record belongs to what was in charge before it.
        const double interval = (time - _previous).GetDouble();
        // Zero or backward steps add no time and count as no interval. The rate is intervals over
        // seconds: 10 intervals over 1 s gives 10 per second.
        if (interval > 0) {
            _recorded += interval;
            ++_intervals;
            _underController[_previousController] += interval;
            // Latching states are timed only while the latching controller was in charge.
            if (_previousController == ControllerKinds::Latched) _inLatchingState[_previousState] += interval;
        }
    }
    _first = false;
    _previous = time;
    _previousController = record.Controller;
    _previousState = record.LatchingControllerState;

    const double power = double(record.Hotel.RectifiedVoltage) * double(record.Hotel.RectifiedCurrent);
    _powerSum += power;
    // The first record sets the peak, even when its power is below zero.
    if (_records == 0 || power > _peakPower) _peakPower = power;
    ++_records;
    // A unit without a fix reports latitude and longitude 0.
    const bool fix = int32_t(record.Ahrs.latitudeGPS) != 0 || int32_t(record.Ahrs.longitudeGPS) != 0;
    for (Range& range : _ranges) {
        // Without a fix, Int32-stored fields are skipped, so the zeros of a unit without a fix do
        // not pull those ranges to 0.
        if (!fix && range.field->storage == FieldStorage::Int32) continue;
        const double value = range.field->Physical(record);
        if (std::isnan(value)) continue;
        // The first value sets both bounds.
        if (range.values == 0 || value < range.low) range.low = value;
        if (range.values == 0 || value > range.high) range.high = value;
        ++range.values;
    }
}

void RecordSummary::Report(std::ostream& out, const RecordCheck& check) const {
    out << "records: " << _records << " in " << _runs << (_runs == 1 ? " run" : " runs") << '\n';
    // With no records only the count line is written, which also keeps the mean power from
    // dividing by zero.
    if (_records == 0) return;
    out << "time: " << RecordCsv::IsoTime(_start) << " to " << RecordCsv::IsoTime(_end) << " ("
        << format("%.6f", (_end - _start).GetDouble()) << " s)\n";
    out << "sample rate: " << (_recorded > 0 ? format("%.2f", _intervals / _recorded) + " per second" : "unknown")
        << '\n';
    out << "gaps: " << check.Gaps() << " (" << check.MissingRecords() << " records missing)\n";
    out << "time holes: " << check.Holes();
    if (check.Holes() != 0) out << " (longest " << format("%.3f", check.LongestHole()) << " s)";
    out << ", steps back: " << check.BackSteps() << ", median step "
        << (check.Period() > 0 ? format("%.1f", check.Period() * 1000) + " ms" : "unknown") << '\n';
    for (const auto& entry : _underController) {
        out << "controller " << controllerName(entry.first) << ": " << format("%.3f", entry.second) << " s ("
            << format("%.1f", 100 * entry.second / _recorded) << " %)\n";
    }
    for (const auto& entry : _inLatchingState)
        out << "latching " << stateName(entry.first) << ": " << format("%.3f", entry.second) << " s\n";
    out << "rectified power: mean " << format("%.1f", _powerSum / _records) << " W, peak "
        << format("%.1f", _peakPower) << " W\n";
    for (const Range& range : _ranges) {
        if (range.values == 0) continue;
        out << range.field->variable << ": " << format("%.6g", range.low) << " to " << format("%.6g", range.high)
            << ' ' << range.field->units << '\n';
    }
}
