/*
 * Builds and checks the UE9's extended frames as raw bytes. startFrame zeroes a frame and writes
 * its three signature bytes, the builders fill their fields, and extendedChecksum is always the
 * last step because it sums the finished bytes. checkFrame is the receiving counterpart. It tests
 * length, signature and, when asked, the same two checksums that extendedChecksum writes. The
 * device-side builders at the end produce the replies that the driver's checks accept.
 */
#include "labjack_messages.h"

#include <cstring>

// The three bytes that each frame kind carries at bytes 1-3. checkFrame compares received frames
// against these exact bytes.
const uint8_t feedbackCommand[3] = {0xF8, 0x0E, 0x00};
const uint8_t feedbackResponse[3] = {0xF8, 0x1D, 0x00};
const uint8_t timerRequest[3] = {0xF8, 0x0C, 0x18};
const uint8_t timerResponse[3] = {0xF8, 0x11, 0x18};
const uint8_t calibrationRequest[3] = {0xF8, 0x01, 0x2A};
const uint8_t calibrationResponse[3] = {0xF8, 0x41, 0x2A};

namespace {

const uint8_t AllSixInputs = 0x3F;
const uint8_t TimerClockDivisor = 2;
const uint8_t TimerClockBase = 1;
const uint8_t EnableSixTimers = 0x86;
const uint8_t UpdateTimers0To4 = 0x1F;
const uint8_t Pwm16 = 0;
const uint8_t Pwm8 = 1;
const unsigned PwmTimer = 4;

template <typename Frame>
uint8_t* bytesOf(Frame& frame) {
    // Valid because the frame structs are laid out byte for byte, as the header's static_asserts
    // require.
    return reinterpret_cast<uint8_t*>(&frame);
}

// Clears a frame and puts its signature in bytes 1-3 (byte 2, the count of
// data words, is part of the signature).
void startFrame(uint8_t* frame, size_t length, const uint8_t signature[3]) {
    // Zeroing first means every field a builder leaves alone goes out as 0.
    std::memset(frame, 0, length);
    std::memcpy(frame + 1, signature, 3);
}

void setStaticOutput(TimerSetting& timer, bool high) {
    timer.mode = Pwm16;
    // The value is all ones for high and all zeros for low.
    timer.value_lsb = high ? 0xFF : 0x00;
    timer.value_msb = high ? 0xFF : 0x00;
}

}  // namespace

uint16_t extendedChecksum16(const uint8_t* buffer, size_t n) {
    uint16_t sum = 0;
    // The sum wraps modulo 65536 and starts at byte 6, so the header, which holds the checksums
    // themselves, is excluded.
    for (size_t k = 6; k < n; ++k) sum = static_cast<uint16_t>(sum + buffer[k]);
    return sum;
}

uint8_t extendedChecksum8(const uint8_t* buffer) {
    unsigned sum = 0;
    for (size_t k = 1; k < 6; ++k) sum += buffer[k];
    // Two folds are needed because the first can carry. A sum of 0x2FF folds to 0xFF + 2 = 0x101,
    // then to 0x01 + 1 = 0x02.
    sum = (sum & 0xFF) + (sum >> 8);
    sum = (sum & 0xFF) + (sum >> 8);
    return static_cast<uint8_t>(sum & 0xFF);
}

void extendedChecksum(uint8_t* buffer, size_t n) {
    // checksum16 is written first because checksum8 covers bytes 4-5, where it is stored.
    const uint16_t sum = extendedChecksum16(buffer, n);
    buffer[4] = static_cast<uint8_t>(sum & 0xFF);
    buffer[5] = static_cast<uint8_t>(sum >> 8);
    buffer[0] = extendedChecksum8(buffer);
}

FrameCheck checkFrame(const uint8_t* frame, long received, size_t expectedLength, const uint8_t signature[3],
                      bool withChecksums) {
    // The receive buffers are reused, so a short reply would leave older bytes behind. Length is
    // therefore checked before anything is read from the frame.
    if (received != static_cast<long>(expectedLength)) return FrameCheck::BadLength;
    if (std::memcmp(frame + 1, signature, 3) != 0) return FrameCheck::BadSignature;
    if (!withChecksums) return FrameCheck::Ok;
    const uint16_t sum = extendedChecksum16(frame, expectedLength);
    if (frame[5] != (sum >> 8) || frame[4] != (sum & 0xFF) || frame[0] != extendedChecksum8(frame))
        return FrameCheck::BadChecksum;
    return FrameCheck::Ok;
}

void prepareFeedbackRequest(FeedbackRequest& frame) {
    // No checksums are written here. setFeedbackDacs completes the frame before each send.
    startFrame(bytesOf(frame), sizeof frame, feedbackCommand);
    frame.ain_mask_lsb = AllSixInputs;
    frame.ain_resolution = adc_resolution;
}

void setFeedbackDacs(FeedbackRequest& frame, uint16_t dac0, uint16_t dac1) {
    // Digital lines: no mask, no direction, no state (bytes 6-15).
    std::memset(bytesOf(frame) + 6, 0, 10);
    frame.dac_0_lsb = static_cast<uint8_t>(dac0 & 0xFF);
    // Only 6 bits of the MSB exist in the frame, so a code of 65535 is sent as 0xFF and 0x3F.
    frame.dac_0_msb = static_cast<uint8_t>((dac0 >> 8) & 0x3F);
    frame.dac_0_update = 0;
    frame.dac_0_enabled = 0;
    frame.dac_1_lsb = static_cast<uint8_t>(dac1 & 0xFF);
    frame.dac_1_msb = static_cast<uint8_t>((dac1 >> 8) & 0x3F);
    frame.dac_1_update = 0;
    frame.dac_1_enabled = 0;
    extendedChecksum(bytesOf(frame), sizeof frame);
}

uint8_t feedbackGain(const FeedbackRequest& frame, unsigned channel) {
    const uint8_t pair = frame.ain_gains[channel / 2];
    // Channel 3, for example, is the high nibble of ain_gains[1].
    return channel % 2 == 0 ? (pair & 0x0F) : (pair >> 4);
}

uint16_t feedbackReading(const FeedbackResponse& frame, unsigned channel) {
    // Readings are stored LSB first, so bytes 0x34 and 0x12 give 0x1234.
    return static_cast<uint16_t>(frame.ain[channel][0] | (frame.ain[channel][1] << 8));
}

void buildTimerRequest(TimerCounterRequest& frame, bool fio0, bool fio1, bool fio2, bool fio3, bool configure,
                       uint32_t value) {
    startFrame(bytesOf(frame), sizeof frame, timerRequest);
    frame.timer_clock_divisor = TimerClockDivisor;
    frame.enable_mask = configure ? EnableSixTimers : 0x00;
    frame.timer_clock_base = TimerClockBase;
    frame.update_reset = UpdateTimers0To4;
    setStaticOutput(frame.timer[0], fio0);
    setStaticOutput(frame.timer[1], fio1);
    setStaticOutput(frame.timer[2], fio2);
    setStaticOutput(frame.timer[3], fio3);
    frame.timer[PwmTimer].mode = Pwm8;
    frame.timer[PwmTimer].value_lsb = 0;
    // The device counts the low time: the low byte of -value gives a high
    // time of value/256 of the period.
    frame.timer[PwmTimer].value_msb = static_cast<uint8_t>((256u - value) & 0xFF);
    setStaticOutput(frame.timer[5], false);
    extendedChecksum(bytesOf(frame), sizeof frame);
}

void buildReadMemRequest(uint8_t (&frame)[ReadMemRequestLength], uint8_t block) {
    startFrame(frame, ReadMemRequestLength, calibrationRequest);
    // The block number goes in byte 7, and the checksums are computed after it is set.
    frame[7] = block;
    extendedChecksum(frame, ReadMemRequestLength);
}

void buildFeedbackResponse(FeedbackResponse& frame, const uint16_t (&readings)[16]) {
    startFrame(bytesOf(frame), sizeof frame, feedbackResponse);
    // All sixteen readings are written, although the driver decodes only the first six.
    for (unsigned k = 0; k < 16; ++k) {
        frame.ain[k][0] = static_cast<uint8_t>(readings[k] & 0xFF);
        frame.ain[k][1] = static_cast<uint8_t>(readings[k] >> 8);
    }
    extendedChecksum(bytesOf(frame), sizeof frame);
}

void buildTimerResponse(TimerCounterResponse& frame) {
    startFrame(bytesOf(frame), sizeof frame, timerResponse);
    extendedChecksum(bytesOf(frame), sizeof frame);
}

void buildReadMemResponse(uint8_t (&frame)[ReadMemResponseLength], const uint8_t (&data)[CalibrationBlockLength]) {
    startFrame(frame, ReadMemResponseLength, calibrationResponse);
    // The data goes at byte 8, where getCalibrationInfo looks for it.
    std::memcpy(frame + 8, data, CalibrationBlockLength);
    extendedChecksum(frame, ReadMemResponseLength);
}
