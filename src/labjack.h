#ifndef LOGGER_LABJACK_H
#define LOGGER_LABJACK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "TCP_ClientSocket.h"
#include "calibration.h"
#include "labjack_messages.h"

// Driver of the LabJack UE9 over TCP: reads the factory calibration once,
// then per control cycle reads AIN0-AIN5 (Feedback) and sets the timer
// outputs (TimerCounter). Every reply is checked; a protocol failure throws
// LabjackException, a connection failure SocketException.
class Labjack {
public:
    Labjack();
    virtual ~Labjack() = default;

    void Open(const std::string& labjackIPAddress);
    // Prepares the Feedback request and reads the calibration; must follow
    // Open and precede Update and PWM.
    void ConnectToLabjack();
    // One Feedback exchange: the calibrated voltages of AIN0-AIN5.
    void Update(double& analog_in_0, double& analog_in_1, double& analog_in_2, double& analog_in_3,
                double& analog_in_4, double& analog_in_5);
    // One TimerCounter exchange: timers 0-3 as static outputs, timer 4 as
    // the PWM duty value; configure also enables the six timers.
    void PWM(bool fio0, bool fio1, bool fio2, bool fio3, bool configure, uint32_t value);

    // Conversions through the calibration (public so their limits can be
    // checked on their own). Without a valid calibration the first throws
    // and the second gives 65535.
    double binaryToCalibratedAnalogVoltage(uint8_t gain, uint16_t fixedPointVoltage);
    uint16_t analogToCalibratedBinaryVoltage(uint32_t whichDAC, double analogVoltage);

private:
    void getCalibrationInfo(LabjackCalibrationInfo& calibrationInfo);
    bool isCalibrationInfoValid();
    // Sends a whole request and receives its reply; returns the reply length.
    // The driver's only contact with the device, so a test can script the
    // replies by overriding it.
    virtual long exchange(const void* request, size_t requestLength, void* reply, size_t replyLength);

    TCP_ClientSocket m_LabjackSocket;
    FeedbackRequest m_SendBuffer;
    FeedbackResponse m_ReceiveBuffer;
    LabjackCalibrationInfo m_CalibrationInfo;
    TimerCounterRequest m_TimerRequest;
    TimerCounterResponse m_TimerResponse;
};

#endif
