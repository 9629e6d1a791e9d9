/*
 * Talks to the UE9 only through exchange, one request and one whole reply at a time. Every reply
 * passes checkFrame before use, and throwOnBadReply turns each failure into a LabjackException
 * with the message for that failure. Open, then ConnectToLabjack, must run before Update or PWM.
 * Update and PWM reuse the member frames, rebuilding or re-checksumming them on every call.
 * Readings become volts through the calibration that ConnectToLabjack stores, which is trusted
 * only once its prodID is set.
 */
#include "labjack.h"

#include <iostream>

#include "LabjackException.h"

namespace {

// How long a reply may take to arrive in full.
const double ReplyTimeoutSeconds = 1.0;

// Returns only for FrameCheck::Ok. Each failure kind selects its own caller-supplied message.
void throwOnBadReply(FrameCheck check, const char* lengthMessage, const char* signatureMessage,
                     const char* checksumMessage) {
    switch (check) {
        case FrameCheck::Ok: return;
        case FrameCheck::BadLength: throw LabjackException(lengthMessage, false);
        case FrameCheck::BadSignature: throw LabjackException(signatureMessage, false);
        case FrameCheck::BadChecksum: throw LabjackException(checksumMessage, false);
    }
}

}  // namespace

Labjack::Labjack()
    : m_SendBuffer(), m_ReceiveBuffer(), m_CalibrationInfo(), m_TimerRequest(), m_TimerResponse() {}

void Labjack::Open(const std::string& labjackIPAddress) {
    m_LabjackSocket.Open(labjackIPAddress, LabjackTCP_port);
    // Bounds the wait for each reply, so a silent device ends an exchange instead of stalling the
    // control cycle.
    m_LabjackSocket.SetReceiveTimeout(ReplyTimeoutSeconds);
}

void Labjack::ConnectToLabjack() {
    // Fills only the fixed part of the Feedback request. Its DAC codes and checksums are completed
    // by setFeedbackDacs on every Update.
    prepareFeedbackRequest(m_SendBuffer);
    getCalibrationInfo(m_CalibrationInfo);
}

long Labjack::exchange(const void* request, size_t requestLength, void* reply, size_t replyLength) {
    // The lengths are narrowed to int for the socket. The byte count RecvAll returns is what
    // checkFrame compares with the expected length.
    m_LabjackSocket.Send(static_cast<const char*>(request), static_cast<int>(requestLength));
    return m_LabjackSocket.RecvAll(static_cast<char*>(reply), static_cast<int>(replyLength));
}

// Reads the calibration one memory block per exchange. Checksums are not checked for these
// replies. prodID is set only after every block has arrived, so a throw partway leaves the
// conversions refusing the data unless an earlier read had completed.
void Labjack::getCalibrationInfo(LabjackCalibrationInfo& calibrationInfo) {
    static const char* const lengthMessages[CalibrationBlocks] = {
        "Labjack: Insufficient Calibration Data Received from Block 0",
        "Labjack: Insufficient Calibration Data Received from Block 1",
        "Labjack: Insufficient Calibration Data Received from Block 2",
        "Labjack: Insufficient Calibration Data Received from Block 3",
        "Labjack: Insufficient Calibration Data Received from Block 4"};
    static const char* const signatureMessages[CalibrationBlocks] = {
        "Labjack: Incorrect Calibration Response Received from Bloack 0",
        "Labjack: Incorrect Calibration Response Received from Block 1",
        "Labjack: Incorrect Calibration Response Received from Block 2",
        "Labjack: Incorrect Calibration Response Received from Block 3",
        "Labjack: Incorrect Calibration Response Received from Block 4"};
    for (uint8_t block = 0; block < CalibrationBlocks; ++block) {
        uint8_t request[ReadMemRequestLength];
        uint8_t reply[ReadMemResponseLength];
        buildReadMemRequest(request, block);
        const long received = exchange(request, sizeof request, reply, sizeof reply);
        throwOnBadReply(checkFrame(reply, received, sizeof reply, calibrationResponse, false),
                        lengthMessages[block], signatureMessages[block], "");
        // The block's data starts at byte 8 of the reply, the same offset buildReadMemResponse
        // writes it at.
        decodeCalibrationBlock(calibrationInfo, block, reply + 8);
    }
    calibrationInfo.prodID = CalibratedProductID;
}

void Labjack::Update(double& analog_in_0, double& analog_in_1, double& analog_in_2, double& analog_in_3,
                     double& analog_in_4, double& analog_in_5) {
    // Both DACs are recomputed at 0 V on every call. This also refreshes the request's checksums
    // before it is sent.
    setFeedbackDacs(m_SendBuffer, analogToCalibratedBinaryVoltage(0, 0.0), analogToCalibratedBinaryVoltage(1, 0.0));
    const long received = exchange(&m_SendBuffer, sizeof m_SendBuffer, &m_ReceiveBuffer, sizeof m_ReceiveBuffer);
    throwOnBadReply(checkFrame(reinterpret_cast<const uint8_t*>(&m_ReceiveBuffer), received, sizeof m_ReceiveBuffer,
                               feedbackResponse, true),
                    "Labjack: Insufficient feedback data received.", "Labjack: Incorrect feedback response received.",
                    "Labjack: Bad checksum on received feedback response.");
    double* outputs[6] = {&analog_in_0, &analog_in_1, &analog_in_2, &analog_in_3, &analog_in_4, &analog_in_5};
    for (unsigned k = 0; k < 6; ++k)
        *outputs[k] =
            binaryToCalibratedAnalogVoltage(feedbackGain(m_SendBuffer, k), feedbackReading(m_ReceiveBuffer, k));
}

void Labjack::PWM(bool fio0, bool fio1, bool fio2, bool fio3, bool configure, uint32_t value) {
    // The whole request is rebuilt on each call, so the enable mask is sent only when configure is
    // set.
    buildTimerRequest(m_TimerRequest, fio0, fio1, fio2, fio3, configure, value);
    const long received =
        exchange(&m_TimerRequest, sizeof m_TimerRequest, &m_TimerResponse, sizeof m_TimerResponse);
    throwOnBadReply(checkFrame(reinterpret_cast<const uint8_t*>(&m_TimerResponse), received, sizeof m_TimerResponse,
                               timerResponse, true),
                    "Labjack: Length of timer response message incorrect.", "Labjack: Incorrect timer response received.",
                    "Labjack: Bad checksum on timer response.");
}

double Labjack::binaryToCalibratedAnalogVoltage(uint8_t gain, uint16_t fixedPointVoltage) {
    if (!isCalibrationInfoValid())
        throw LabjackException("Labjack: binaryToCalibratedAnalogVoltage: Configuration data is corrupt.", false);
    // A reading is linear in the code, slope × code + offset, with the slope and offset of the
    // gain range the code selects. Any gain code that is neither unipolar up to unipolar_gain_of_8
    // nor bipolar_gain_of_1 throws.
    if (gain <= unipolar_gain_of_8)
        return m_CalibrationInfo.unipolarSlope[gain] * fixedPointVoltage + m_CalibrationInfo.unipolarOffset[gain];
    if (gain == bipolar_gain_of_1)
        return m_CalibrationInfo.bipolarSlope * fixedPointVoltage + m_CalibrationInfo.bipolarOffset;
    throw LabjackException("Labjack: binaryToCalibratedAnalogVoltage error: invalid gain.", false);
}

uint16_t Labjack::analogToCalibratedBinaryVoltage(uint32_t whichDAC, double analogVoltage) {
    // This check runs before the DAC number is checked, so an invalid calibration gives 65535 even
    // for a bad DAC. setFeedbackDacs then masks 65535 to an LSB of 0xFF and an MSB of 0x3F.
    if (!isCalibrationInfoValid()) return 65535;
    if (whichDAC > 1) throw LabjackException("Labjack: Incorrect DAC #, only 0 and 1 can be used", false);
    double x = m_CalibrationInfo.DACSlope[whichDAC] * analogVoltage + m_CalibrationInfo.DACOffset[whichDAC];
    // Written as !(x >= 0) so that NaN also becomes 0. A computed −3 gives 0, and 5000 gives 4095.
    if (!(x >= 0)) x = 0;
    if (x > 4095) x = 4095;
    return static_cast<uint16_t>(x);
}

bool Labjack::isCalibrationInfoValid() {
    if (m_CalibrationInfo.prodID == CalibratedProductID) return true;
    // Prints on every failed check, so each Update made without calibration prints once before
    // throwing.
    std::cout << "Error: Invalid calibration info." << std::endl;
    return false;
}
