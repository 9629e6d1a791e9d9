/*
 * Simulates the UE9's side of three request kinds. Handle, under one mutex, checks a whole frame
 * against each known signature and length in turn and sends it to readMem, feedback or
 * timerCounter. It then spoils the reply if the request count equals the injected fault's number.
 * Feedback replies turn the volts from SetInputs into counts with the same calibration that
 * ReadMem replies report, and timer requests update the Outputs that a model thread reads back.
 * The calibration is built once, on first use, and shared by all devices.
 */
#include "Ue9Device.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "labjack_messages.h"

namespace {

// The bytes read before a frame's full length is known; byte 2 of them gives the count of 16-bit
// words that follow.
const size_t HeaderLength = 6;

// A plausible factory calibration, passed once through its fixed-point
// encoding so the device converts with exactly the values the logger reads.
LabjackCalibrationInfo makeCalibration() {
    // Encoding and then decoding each block rounds every value to what the fixed-point blocks can
    // carry. The slopes and offsets that countsAtGain uses are therefore exactly those the logger
    // decodes from ReadMem replies.
    LabjackCalibrationInfo c{};
    const double unipolarSlopes[4] = {0.0000775, 0.00003875, 0.000019375, 0.0000096875};
    const double unipolarOffsets[4] = {-0.0123, -0.00615, -0.003075, -0.0015375};
    for (int g = 0; g < 4; ++g) {
        c.unipolarSlope[g] = unipolarSlopes[g];
        c.unipolarOffset[g] = unipolarOffsets[g];
    }
    c.bipolarSlope = 0.000155;
    c.bipolarOffset = -5.1;
    c.DACSlope[0] = c.DACSlope[1] = 842.0;
    c.DACOffset[0] = c.DACOffset[1] = 0.0;
    c.tempSlope = 0.012683;
    c.tempSlopeLow = 0.0126;
    c.calTemp = 298.15;
    c.Vref = 2.43;
    c.VrefDiv2 = 1.215;
    c.VsSlope = 0.0000775;
    c.hiResUnipolarSlope = 0.0000775;
    c.hiResUnipolarOffset = -0.0123;
    c.hiResBipolarSlope = 0.000155;
    c.hiResBipolarOffset = -5.1;
    LabjackCalibrationInfo decoded{};
    // Each block is decoded into the same struct, adding the fields that block carries.
    for (unsigned block = 0; block < CalibrationBlocks; ++block) {
        uint8_t data[CalibrationBlockLength] = {};
        encodeCalibrationBlock(c, block, data);
        decodeCalibrationBlock(decoded, block, data);
    }
    // prodID is set after the loop, overriding anything the decoding left there.
    decoded.prodID = CalibratedProductID;
    return decoded;
}

void slopeAndOffset(uint8_t gain, double& slope, double& offset) {
    const LabjackCalibrationInfo& c = Ue9Device::Calibration();
    // Only the bipolar gain code uses the bipolar constants. Any other code picks a unipolar entry
    // by its low two bits, so codes above 3 wrap onto 0..3.
    if (gain == bipolar_gain_of_1) {
        slope = c.bipolarSlope;
        offset = c.bipolarOffset;
    } else {
        slope = c.unipolarSlope[gain & 3];
        offset = c.unipolarOffset[gain & 3];
    }
}

uint16_t countsAtGain(double volts, uint8_t gain) {
    double slope, offset;
    slopeAndOffset(gain, slope, offset);
    // Inverts volts = offset + counts × slope and rounds. With the gain-index-0 values as written
    // above, 1.0 V gives 1.0123 / 0.0000775 ≈ 13062 counts.
    const double counts = std::round((volts - offset) / slope);
    // The test !(counts > 0) maps negatives and NaN to 0. Values above full scale clamp, so 6 V at
    // gain index 0, about 77578 counts, is reported as 65535.
    if (!(counts > 0)) return 0;
    return counts > 65535 ? 65535 : static_cast<uint16_t>(counts);
}

// A timer setting counts as a high output only when both value bytes are 0xFF.
bool isHigh(const TimerSetting& timer) { return timer.value_lsb == 0xFF && timer.value_msb == 0xFF; }

}  // namespace

// A _faultAt of 0 never matches, because _requests is incremented before the comparison. No reply
// is spoiled until InjectFault is called.
Ue9Device::Ue9Device() : _inputs{}, _requests(0), _faultAt(0), _fault(Fault::None) {}

const LabjackCalibrationInfo& Ue9Device::Calibration() {
    // A function-local static is built on the first call, and C++11 makes that initialization
    // happen once even across threads.
    static const LabjackCalibrationInfo calibration = makeCalibration();
    return calibration;
}

uint16_t Ue9Device::CountsFor(double volts) { return countsAtGain(volts, unipolar_gain_of_1); }

void Ue9Device::SetInputs(const double (&volts)[6]) {
    std::lock_guard<std::mutex> guard(_lock);
    std::memcpy(_inputs, volts, sizeof _inputs);
}

Ue9Device::Outputs Ue9Device::LastOutputs() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _outputs;
}

void Ue9Device::InjectFault(uint64_t requestNumber, Fault kind) {
    std::lock_guard<std::mutex> guard(_lock);
    _faultAt = requestNumber;
    _fault = kind;
}

// For example, header byte 2 = 5 gives 6 + 10 = 16 bytes. The caller must already hold at least
// the header.
size_t Ue9Device::FrameLength(const uint8_t* header) { return HeaderLength + 2 * size_t(header[2]); }

std::vector<uint8_t> Ue9Device::Handle(const uint8_t* request, size_t length, std::string& complaint) {
    std::lock_guard<std::mutex> guard(_lock);
    // Rejected frames are counted too, so an injected fault's request number includes them.
    ++_requests;
    std::vector<uint8_t> reply;
    // The kinds are tried in order, and the first whose check returns Ok is answered.
    if (checkFrame(request, long(length), ReadMemRequestLength, calibrationRequest, true) == FrameCheck::Ok)
        reply = readMem(request);
    else if (checkFrame(request, long(length), FeedbackRequestLength, feedbackCommand, true) == FrameCheck::Ok)
        reply = feedback(request);
    else if (checkFrame(request, long(length), TimerRequestLength, timerRequest, true) == FrameCheck::Ok)
        reply = timerCounter(request);
    else
        complaint = "request " + std::to_string(_requests) + " of " + std::to_string(length) +
                    " bytes has an unknown signature or a bad checksum";
    // Only a non-empty reply is spoiled. A rejected request that carries the fault's number uses
    // the fault up, since later counts are higher.
    if (!reply.empty() && _requests == _faultAt) spoil(reply);
    return reply;
}

std::vector<uint8_t> Ue9Device::readMem(const uint8_t* request) {
    // Byte 7 selects the calibration block. An out-of-range block still gets a well-formed reply,
    // with all-zero data.
    const uint8_t block = request[7];
    uint8_t data[CalibrationBlockLength] = {};
    if (block < CalibrationBlocks) encodeCalibrationBlock(Calibration(), block, data);
    uint8_t frame[ReadMemResponseLength];
    buildReadMemResponse(frame, data);
    return std::vector<uint8_t>(frame, frame + sizeof frame);
}

std::vector<uint8_t> Ue9Device::feedback(const uint8_t* request) {
    FeedbackRequest command;
    std::memcpy(&command, request, sizeof command);
    uint16_t readings[16] = {};
    // Only the first six of the 16 readings are filled, and the rest stay zero. Each channel uses
    // the gain named in the request itself.
    for (unsigned k = 0; k < 6; ++k) readings[k] = countsAtGain(_inputs[k], feedbackGain(command, k));
    FeedbackResponse frame;
    buildFeedbackResponse(frame, readings);
    ++_outputs.feedbackRequests;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&frame);
    return std::vector<uint8_t>(bytes, bytes + sizeof frame);
}

std::vector<uint8_t> Ue9Device::timerCounter(const uint8_t* request) {
    TimerCounterRequest command;
    std::memcpy(&command, request, sizeof command);
    // Once set, configured stays true; a later request with a zero mask does not clear it.
    if (command.enable_mask != 0) _outputs.configured = true;
    for (unsigned k = 0; k < 4; ++k) _outputs.fio[k] = isHigh(command.timer[k]);
    // A value_msb of 0xC0 (192) gives 256 − 192 = 64, a quarter of the period. A value_msb of 0
    // gives 256 & 0xFF = 0.
    _outputs.duty = (256u - command.timer[4].value_msb) & 0xFF;
    ++_outputs.timerRequests;
    TimerCounterResponse frame;
    buildTimerResponse(frame);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&frame);
    return std::vector<uint8_t>(bytes, bytes + sizeof frame);
}

void Ue9Device::spoil(std::vector<uint8_t>& reply) {
    switch (_fault) {
        // Short drops the last byte, Signature flips bit 0 of byte 3, and Checksum inverts byte 0.
        // Silence empties the reply so nothing is sent.
        case Fault::Short: reply.pop_back(); break;
        case Fault::Signature: reply[3] ^= 0x01; break;
        case Fault::Checksum: reply[0] ^= 0xFF; break;
        case Fault::Silence: reply.clear(); break;
        case Fault::None: break;
    }
}

// Anything but the four names throws invalid_argument with a message that lists them.
Ue9Device::Fault ParseFault(const std::string& name) {
    if (name == "short") return Ue9Device::Fault::Short;
    if (name == "signature") return Ue9Device::Fault::Signature;
    if (name == "checksum") return Ue9Device::Fault::Checksum;
    if (name == "silence") return Ue9Device::Fault::Silence;
    throw std::invalid_argument("unknown fault '" + name + "' (short, signature, checksum or silence)");
}
