// PTO controller box replies through the record's own assembly steps: the
// 44 bytes go into the record's PTO field, the piston distance is converted
// and reported to the active controller, whose control steps then run on
// the positions it has tracked, and the buoy record takes the direction and
// the controller's state. Whatever the box sends, the record must
// keep the bytes it sent, the position must be the fixed-point value of its
// four bytes, the direction must follow the last move larger than the
// controller's threshold, and every duty value must stay within its limits.
//
// Input: one byte whose bits 0-1 pick the controller (resistive, gain
// scheduled, latching), then per reply: its 44 bytes, a byte whose low four
// bits count the control steps to run after it, and a big-endian 16-bit
// rectified voltage in 1/32 V for those steps.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "LabjackThread.h"
#include "LabjackThreadProbe.h"
#include "Messages.h"
#include "RecordAssembly.h"

namespace {

const size_t ReplyLength = sizeof(PTO_ControllerData);
const size_t ChunkLength = ReplyLength + 3;

int32_t bigEndian32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

// The bit patterns, so a NaN compares equal to itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }  // NOLINT(bugprone-suspicious-memory-comparison)

// Every getter's value must come back unchanged from its record field.
void checkRecordFields(const LogEntryRep& r, const Controller& c) {
    const double values[11] = {c.GetScaleFactor(),          c.GetFudgeFactor(),        c.GetTargetCurrent(),
                               c.GetTargetStandardDeviation(), c.GetIntegralInterval(), c.GetIntegralGain(),
                               c.GetComputedStandardDeviation(), c.GetMinimumPistonSpeed(), c.GetLatchedTime(),
                               c.GetLoiterTime(),           c.GetComputedPistonSpeed()};
    const double stored[11] = {r.ScaleFactor,    r.FudgeFactor,   r.TargetCurrent,  r.TargetStdv,
                               r.IntegralInterval, r.IntegralGain, r.ComputedStdv,   r.LatchingSpeed,
                               r.LatchingDuration, r.LoiterDuration, r.ComputedPistonSpeed};
    for (int k = 0; k < 11; ++k) FUZZ_CHECK(sameBits(stored[k], values[k]));
    FUZZ_CHECK(static_cast<uint32_t>(r.Controller) == c.WhichController());
    FUZZ_CHECK(static_cast<uint32_t>(r.LatchingControllerState) == c.InState());
    // Only the latching controller has states: normal, latched, loiter.
    const uint32_t state = c.InState();
    if (c.WhichController() == Controller::Latched)
        FUZZ_CHECK(state >= 1 && state <= 3);
    else
        FUZZ_CHECK(state == 0 && c.WhichController() >= Controller::Resistive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    LabjackThread thread(true);
    LabjackThreadProbe::Select(thread, data[0] & 3u);
    Controller& controller = LabjackThreadProbe::Active(thread);

    LogEntry record = LogEntry();
    double previous = 0.0;
    Controller::PistonMotion expected = Controller::Extending;
    for (size_t at = 1; at + ChunkLength <= size; at += ChunkLength) {
        const uint8_t* reply = data + at;
        PTO_ControllerData received;
        std::memcpy(&received, reply, ReplyLength);
        StorePtoReply(record.PTO, &received);

        const double position = PistonPosition(record.PTO);
        const size_t distanceAt = offsetof(PTO_ControllerDataRep, PistonDistance);
        FUZZ_CHECK(position == bigEndian32(reply + distanceAt) / 1024.0);

        thread.DeterminePistonMotion(position);
        if (std::fabs(position - previous) > controller.GetEpsilon())
            expected = position < previous ? Controller::Retracting : Controller::Extending;
        previous = position;
        FUZZ_CHECK(thread.ReportPistonMotion() == expected);

        const unsigned steps = reply[ReplyLength] & 0x0F;
        const double voltage = (reply[ReplyLength + 1] << 8 | reply[ReplyLength + 2]) / 32.0;
        for (unsigned k = 0; k < steps; ++k) {
            const uint32_t duty = controller.Control(voltage);
            FUZZ_CHECK(duty >= Controller::MinimumDuty && duty <= Controller::MaximumDuty);
        }

        // Only the shunt relay word of the field is rewritten.
        AssembleBuoyRecord(record, HotelValues(), thread.ReportPistonMotion(), controller);
        const size_t shuntAt = offsetof(PTO_ControllerDataRep, ShuntRelay);
        const uint8_t* field = reinterpret_cast<const uint8_t*>(&record.PTO);
        FUZZ_CHECK(std::memcmp(field, reply, shuntAt) == 0);
        FUZZ_CHECK(field[shuntAt] == 0 && field[shuntAt + 1] == (expected == Controller::Extending ? 1 : 0));
        FUZZ_CHECK(std::memcmp(field + shuntAt + 2, reply + shuntAt + 2, ReplyLength - shuntAt - 2) == 0);
        checkRecordFields(record, controller);
    }
    return 0;
}
