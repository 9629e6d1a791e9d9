#ifndef LOGGER_LABJACK_MESSAGES_H
#define LOGGER_LABJACK_MESSAGES_H

#include <cstddef>
#include <cstdint>

// Extended frames of the LabJack UE9 low-level protocol, byte for byte, and
// the pure functions that build and check them. The logger's driver and the
// project's UE9 simulator share this code. Fields that share a byte are
// bit-fields, the first-named one in the low bits (GCC on little-endian x86
// and ARM allocates bit-fields from the least significant bit).

// The UE9 listens for commands on this TCP port.
const uint16_t LabjackTCP_port = 52360;

const size_t FeedbackRequestLength = 34;
const size_t FeedbackResponseLength = 64;
const size_t TimerRequestLength = 30;
const size_t TimerResponseLength = 40;
const size_t ReadMemRequestLength = 8;
const size_t ReadMemResponseLength = 136;
const size_t CalibrationBlockLength = 128;

extern const uint8_t feedbackCommand[3];
extern const uint8_t feedbackResponse[3];
extern const uint8_t timerRequest[3];
extern const uint8_t timerResponse[3];
extern const uint8_t calibrationRequest[3];
extern const uint8_t calibrationResponse[3];

const uint8_t adc_resolution = 12;

// Bytes 0-5 of every extended frame.
struct ExtendedHeader {
    uint8_t checksum8;
    uint8_t command[3];
    uint8_t checksum16_lsb;
    uint8_t checksum16_msb;
};

struct FeedbackRequest {
    ExtendedHeader header;
    uint8_t fio_mask;
    uint8_t fio_direction;
    uint8_t fio_state;
    uint8_t eio_mask;
    uint8_t eio_direction;
    uint8_t eio_state;
    uint8_t cio_mask;
    uint8_t cio_direction : 4;
    uint8_t cio_state : 4;
    uint8_t mio_mask;
    uint8_t mio_direction : 4;
    uint8_t mio_state : 4;
    uint8_t dac_0_lsb;
    uint8_t dac_0_msb : 6;
    uint8_t dac_0_update : 1;
    uint8_t dac_0_enabled : 1;
    uint8_t dac_1_lsb;
    uint8_t dac_1_msb : 6;
    uint8_t dac_1_update : 1;
    uint8_t dac_1_enabled : 1;
    uint8_t ain_mask_lsb;
    uint8_t ain_mask_msb;
    uint8_t ain_14_channel_number;
    uint8_t ain_15_channel_number;
    uint8_t ain_resolution;
    uint8_t ain_settling_time;
    // Gain codes of AIN0..AIN15, two per byte, even channel in the low nibble.
    uint8_t ain_gains[8];
};

struct FeedbackResponse {
    ExtendedHeader header;
    uint8_t fio_direction;
    uint8_t fio_state;
    uint8_t eio_direction;
    uint8_t eio_state;
    uint8_t cio_direction : 4;
    uint8_t cio_state : 4;
    uint8_t mio_direction : 4;
    uint8_t mio_state : 4;
    // AIN0..AIN15 readings, LSB first.
    uint8_t ain[16][2];
    uint8_t counter_0[4];
    uint8_t counter_1[4];
    uint8_t timer_a[4];
    uint8_t timer_b[4];
    uint8_t timer_c[4];
};

// One 16-bit timer value, LSB first, after its mode byte.
struct TimerSetting {
    uint8_t mode;
    uint8_t value_lsb;
    uint8_t value_msb;
};

struct TimerCounterRequest {
    ExtendedHeader header;
    uint8_t timer_clock_divisor;
    uint8_t enable_mask;
    uint8_t timer_clock_base;
    uint8_t update_reset;
    TimerSetting timer[6];
    uint8_t counter_0_mode;
    uint8_t counter_1_mode;
};

struct TimerCounterResponse {
    ExtendedHeader header;
    uint8_t error_code;
    uint8_t enable_status;
    uint8_t timer[6][4];
    uint8_t counter_0[4];
    uint8_t counter_1[4];
};

static_assert(sizeof(ExtendedHeader) == 6, "extended header is 6 bytes");
static_assert(sizeof(FeedbackRequest) == FeedbackRequestLength, "Feedback request is 34 bytes");
static_assert(offsetof(FeedbackRequest, dac_0_lsb) == 16 && offsetof(FeedbackRequest, ain_mask_lsb) == 20 &&
                  offsetof(FeedbackRequest, ain_resolution) == 24 && offsetof(FeedbackRequest, ain_gains) == 26,
              "Feedback request offsets");
static_assert(sizeof(FeedbackResponse) == FeedbackResponseLength, "Feedback response is 64 bytes");
static_assert(offsetof(FeedbackResponse, ain) == 12 && offsetof(FeedbackResponse, counter_0) == 44 &&
                  offsetof(FeedbackResponse, timer_a) == 52,
              "Feedback response offsets");
static_assert(sizeof(TimerCounterRequest) == TimerRequestLength, "TimerCounter request is 30 bytes");
static_assert(offsetof(TimerCounterRequest, timer) == 10 && offsetof(TimerCounterRequest, counter_0_mode) == 28,
              "TimerCounter request offsets");
static_assert(sizeof(TimerCounterResponse) == TimerResponseLength, "TimerCounter response is 40 bytes");

// The maker's checksums: the 16-bit sum of bytes 6..n-1, and the folded
// 8-bit sum of bytes 1..5.
uint16_t extendedChecksum16(const uint8_t* buffer, size_t n);
uint8_t extendedChecksum8(const uint8_t* buffer);
// Puts both checksums of an n-byte frame in place (bytes 4-5, then byte 0).
void extendedChecksum(uint8_t* buffer, size_t n);

// Outcome of checking a received frame, in the order the checks are made.
enum class FrameCheck { Ok, BadLength, BadSignature, BadChecksum };

// Checks the received length, then the signature (bytes 1-3), then, when
// asked, checksum16 (MSB, then LSB) and checksum8.
FrameCheck checkFrame(const uint8_t* frame, long received, size_t expectedLength, const uint8_t signature[3],
                      bool withChecksums);

// The fixed part of the Feedback request: AIN0-AIN5 at 12 bits, unipolar
// gain 1, all digital lines untouched.
void prepareFeedbackRequest(FeedbackRequest& frame);
// Sets the two DAC codes (update and enable bits clear, so the device keeps
// its DACs) and completes the checksums.
void setFeedbackDacs(FeedbackRequest& frame, uint16_t dac0, uint16_t dac1);
uint8_t feedbackGain(const FeedbackRequest& frame, unsigned channel);
uint16_t feedbackReading(const FeedbackResponse& frame, unsigned channel);

// A complete TimerCounter request: timers 0-3 as static outputs, timer 4 as
// 8-bit PWM whose high time is value/256 of the period.
void buildTimerRequest(TimerCounterRequest& frame, bool fio0, bool fio1, bool fio2, bool fio3, bool configure,
                       uint32_t value);
void buildReadMemRequest(uint8_t (&frame)[ReadMemRequestLength], uint8_t block);

// Device side, for the simulator.
void buildFeedbackResponse(FeedbackResponse& frame, const uint16_t (&readings)[16]);
void buildTimerResponse(TimerCounterResponse& frame);
void buildReadMemResponse(uint8_t (&frame)[ReadMemResponseLength], const uint8_t (&data)[CalibrationBlockLength]);

#endif
