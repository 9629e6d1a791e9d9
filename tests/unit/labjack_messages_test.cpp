/*
 * Tests the byte layout of the request and reply frames and the fixed-point calibration constants.
 * Each frame struct is compared, as raw memory, with an expected byte list, so a struct must hold
 * exactly the wire bytes. checkFrame then judges a frame's length, signature and two checksums,
 * and the checksums can be switched off. The calibration tests convert 8-byte fixed-point
 * constants to doubles and back, and push a set of constants through every calibration block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "calibration.h"
#include "labjack_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the frame's object representation byte for byte. The expected lists therefore pin both
// field order and sizeof, for example 34 bytes for FeedbackRequest.
template <typename Frame>
Bytes bytesOf(const Frame& frame) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&frame);
    return Bytes(p, p + sizeof frame);
}

TEST(LabjackMessages, CalibrationRequests) {
    const Bytes expected[] = {{0x24, 0xF8, 0x01, 0x2A, 0x00, 0x00, 0x00, 0x00},
                              {0x25, 0xF8, 0x01, 0x2A, 0x01, 0x00, 0x00, 0x01},
                              {0x26, 0xF8, 0x01, 0x2A, 0x02, 0x00, 0x00, 0x02},
                              {0x27, 0xF8, 0x01, 0x2A, 0x03, 0x00, 0x00, 0x03},
                              {0x28, 0xF8, 0x01, 0x2A, 0x04, 0x00, 0x00, 0x04}};
    // Only the first eight bytes of each request are compared. Across blocks 0 to 4, bytes 0, 4
    // and 7 change with the block number.
    for (uint8_t block = 0; block < 5; ++block) {
        uint8_t frame[ReadMemRequestLength];
        buildReadMemRequest(frame, block);
        EXPECT_EQ(Bytes(frame, frame + 8), expected[block]) << "block " << int(block);
    }
}

TEST(LabjackMessages, FeedbackRequestWithDacCodesZero) {
    FeedbackRequest frame;
    prepareFeedbackRequest(frame);
    setFeedbackDacs(frame, 0, 0);
    // 34 bytes in all (6 + 14 + 6 + 8) with both DAC codes zero, the same length checkFrame is
    // given below.
    Bytes expected = {0x52, 0xF8, 0x0E, 0x00, 0x4B, 0x00};
    expected.insert(expected.end(), 14, 0x00);
    expected.insert(expected.end(), {0x3F, 0x00, 0x00, 0x00, 0x0C, 0x00});
    expected.insert(expected.end(), 8, 0x00);
    EXPECT_EQ(bytesOf(frame), expected);
}

TEST(LabjackMessages, FeedbackRequestDacCodesKeepUpdateAndEnableClear) {
    FeedbackRequest frame;
    prepareFeedbackRequest(frame);
    frame.fio_mask = 0xFF;  // anything left from before is cleared
    setFeedbackDacs(frame, 0x0FFF, 0x1234);
    const Bytes b = bytesOf(frame);
    EXPECT_EQ(b[6], 0x00);
    // The DAC codes go in low byte first: 0x0FFF as FF 0F in bytes 16–17, and 0x1234 as 34 12 in
    // bytes 18–19.
    EXPECT_EQ(b[16], 0xFF);
    EXPECT_EQ(b[17], 0x0F);
    EXPECT_EQ(b[18], 0x34);
    EXPECT_EQ(b[19], 0x12);
    // The frame passes with checksums checked after its fields were changed, so setFeedbackDacs
    // must leave consistent checksums.
    EXPECT_EQ(checkFrame(b.data(), 34, 34, feedbackCommand, true), FrameCheck::Ok);
}

TEST(LabjackMessages, TimerRequestExample) {
    TimerCounterRequest frame;
    buildTimerRequest(frame, true, false, true, false, true, 64);
    const Bytes expected = {0x87, 0xF8, 0x0C, 0x18, 0x65, 0x05, 0x02, 0x86, 0x01, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x00,
                            0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytesOf(frame), expected);

    // The same request with the fifth flag false differs from the example only in byte 7 among the
    // bytes from 6 on. Bytes before 6 are not compared.
    TimerCounterRequest plain;
    buildTimerRequest(plain, true, false, true, false, false, 64);
    const Bytes b = bytesOf(plain);
    for (size_t k = 6; k < b.size(); ++k) {
        if (k == 7) continue;
        EXPECT_EQ(b[k], expected[k]) << "byte " << k;
    }
    EXPECT_EQ(b[7], 0x00);
    EXPECT_EQ(checkFrame(b.data(), 30, 30, timerRequest, true), FrameCheck::Ok);
}

TEST(LabjackMessages, TimerOutputsAndDutyBytes) {
    const struct {
        uint32_t value;
        uint8_t msb;
    } duties[] = {{0, 0x00}, {64, 0xC0}, {191, 0x41}, {16, 0xF0}, {255, 0x01}};
    for (const auto& d : duties) {
        TimerCounterRequest frame;
        buildTimerRequest(frame, false, true, false, true, false, d.value);
        EXPECT_EQ(frame.timer[4].value_msb, d.msb) << d.value;
        EXPECT_EQ(frame.timer[4].value_lsb, 0x00);
        // Timers 0, 1 and 3 read the same for every duty, so the duty reaches timer 4 only.
        EXPECT_EQ(frame.timer[1].value_lsb, 0xFF);
        EXPECT_EQ(frame.timer[3].value_msb, 0xFF);
        EXPECT_EQ(frame.timer[0].value_lsb, 0x00);
    }
}

// Checks come in a fixed order: length, signature, checksum16, checksum8.
TEST(LabjackMessages, ReplyChecks) {
    // Only four readings are non-zero. 40000, above the int16 range, must come back unchanged
    // through feedbackReading.
    const uint16_t readings[16] = {1, 2, 3, 40000};
    FeedbackResponse reply;
    buildFeedbackResponse(reply, readings);
    Bytes good = bytesOf(reply);
    EXPECT_EQ(checkFrame(good.data(), 64, 64, feedbackResponse, true), FrameCheck::Ok);
    EXPECT_EQ(feedbackReading(reply, 3), 40000);

    // The received length must equal the expected one. Short, negative and zero lengths all give
    // BadLength, ahead of the other checks.
    EXPECT_EQ(checkFrame(good.data(), 63, 64, feedbackResponse, true), FrameCheck::BadLength);
    EXPECT_EQ(checkFrame(good.data(), -1, 64, feedbackResponse, true), FrameCheck::BadLength);
    EXPECT_EQ(checkFrame(good.data(), 0, 64, feedbackResponse, true), FrameCheck::BadLength);

    Bytes wrongSignature = good;
    wrongSignature[3] = 0x01;
    EXPECT_EQ(checkFrame(wrongSignature.data(), 64, 64, feedbackResponse, true), FrameCheck::BadSignature);

    // Flipping one bit of byte 5, 4, 0 or the payload byte 30 gives BadChecksum in each case. With
    // the last argument false, the checksums are skipped and the same frame passes, so its length
    // and signature still hold.
    const size_t badBytes[] = {5, 4, 0, 30};
    for (size_t k : badBytes) {
        Bytes bad = good;
        bad[k] ^= 0x01;
        EXPECT_EQ(checkFrame(bad.data(), 64, 64, feedbackResponse, true), FrameCheck::BadChecksum) << "byte " << k;
        EXPECT_EQ(checkFrame(bad.data(), 64, 64, feedbackResponse, false), FrameCheck::Ok);
    }
}

TEST(Calibration, ConstantsDecode) {
    // Read here as a little-endian 32-bit fraction followed by a signed 32-bit integer part.
    // minusHalf is fraction 0x80000000 = 0.5 plus integer −1, and one is integer 1 with fraction
    // 0.
    const uint8_t minusHalf[] = {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t one[] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(FPuint8ArrayToFPDouble(minusHalf, 0), -0.5);
    EXPECT_EQ(FPuint8ArrayToFPDouble(one, 0), 1.0);
    uint8_t buffer[16] = {};
    // The offset 8 makes the encoder write only the second half of the buffer.
    FPDoubleToFPuint8Array(-0.5, buffer, 8);
    EXPECT_EQ(Bytes(buffer + 8, buffer + 16), Bytes(minusHalf, minusHalf + 8));
}

TEST(Calibration, BlocksRoundTrip) {
    // Zero-initialised, so a field left unset, such as prodID, must read back 0.
    LabjackCalibrationInfo info{};
    info.unipolarSlope[0] = 0.0000775030;
    info.unipolarOffset[3] = -0.0123;
    info.bipolarSlope = 0.000155;
    info.bipolarOffset = -5.1;
    info.DACSlope[1] = 842.5;
    info.VsSlope = 0.0000775;
    info.hiResBipolarOffset = -4.9;
    LabjackCalibrationInfo back{};
    // Each block is encoded and decoded on its own, and together the blocks carry every field set
    // here.
    for (unsigned block = 0; block < CalibrationBlocks; ++block) {
        uint8_t data[CalibrationBlockLength] = {};
        encodeCalibrationBlock(info, block, data);
        decodeCalibrationBlock(back, block, data);
    }
    EXPECT_NEAR(back.unipolarSlope[0], info.unipolarSlope[0], 1e-9);
    EXPECT_NEAR(back.unipolarOffset[3], info.unipolarOffset[3], 1e-9);
    EXPECT_NEAR(back.bipolarSlope, info.bipolarSlope, 1e-9);
    // −5.1 is stored as the nearest multiple of 2^-32, which this expression computes. 842.5 is
    // such a multiple and comes back exact, while the others only need to come within 1e-9.
    EXPECT_EQ(back.bipolarOffset, std::ldexp(std::round(std::ldexp(-5.1, 32)), -32));
    EXPECT_EQ(back.DACSlope[1], 842.5);
    EXPECT_NEAR(back.VsSlope, info.VsSlope, 1e-9);
    EXPECT_NEAR(back.hiResBipolarOffset, -4.9, 1e-9);
    EXPECT_EQ(back.prodID, 0);
}

}  // namespace
