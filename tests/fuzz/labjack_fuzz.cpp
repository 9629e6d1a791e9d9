// The LabJack driver on arbitrary device replies, through the control
// thread's own cycle: the calibration read, the start-up TimerCounter
// exchange, then Feedback, controller step and TimerCounter per cycle. A
// reply must be accepted exactly when its length, signature and checksums
// are right, and refused with the message of the first check it fails;
// every request must be well formed whatever the replies held.
//
// Input: one byte of settings (bits 0-1 the controller: resistive, gain
// scheduled, latching; bits 2-4 the PTO, inverter and IMU switches), then
// one reply per exchange in the order the driver asks. A reply is a mode
// byte and the reply's bytes:
//   0      the whole reply as given
//   1      the whole reply with its checksums made right, so that decoding
//          goes past the checks
//   2      a failed receive (-1)
//   n >= 3 only (n - 3) mod length bytes arrived
// The end of the input is the device closing the connection.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "LabjackException.h"
#include "LabjackThread.h"
#include "LabjackThreadProbe.h"
#include "labjack.h"
#include "labjack_messages.h"

namespace {

// The checks of a reply, worked out here from the frame rules alone.
enum class Verdict { Ok, BadLength, BadSignature, BadChecksum };

uint16_t sum16(const uint8_t* frame, size_t length) {
    unsigned sum = 0;
    for (size_t k = 6; k < length; ++k) sum += frame[k];
    return static_cast<uint16_t>(sum);
}

uint8_t sum8(const uint8_t* frame) {
    unsigned sum = frame[1] + frame[2] + frame[3] + frame[4] + frame[5];
    sum = (sum & 0xFF) + (sum >> 8);
    sum = (sum & 0xFF) + (sum >> 8);
    return static_cast<uint8_t>(sum);
}

bool checksumsRight(const uint8_t* frame, size_t length) {
    const uint16_t sum = sum16(frame, length);
    return frame[4] == (sum & 0xFF) && frame[5] == (sum >> 8) && frame[0] == sum8(frame);
}

void makeChecksumsRight(uint8_t* frame, size_t length) {
    const uint16_t sum = sum16(frame, length);
    frame[4] = static_cast<uint8_t>(sum & 0xFF);
    frame[5] = static_cast<uint8_t>(sum >> 8);
    frame[0] = sum8(frame);
}

bool signatureIs(const uint8_t* frame, uint8_t b1, uint8_t b2, uint8_t b3) {
    return frame[1] == b1 && frame[2] == b2 && frame[3] == b3;
}

enum class Exchange { ReadMem, Feedback, Timer };

// Stands in for the device: answers each request with the next reply of
// the input, and judges both.
class ScriptedLabjack : public Labjack {
public:
    ScriptedLabjack(const uint8_t* data, size_t size) : _data(data), _size(size), _position(0) {}

    bool Exhausted() const { return _position >= _size; }
    Exchange LastExchange() const { return _last; }
    Verdict LastVerdict() const { return _verdict; }
    unsigned ReadMemCount() const { return _readMems; }
    uint8_t LastDutyByte() const { return _dutyByte; }

private:
    long exchange(const void* request, size_t requestLength, void* reply, size_t replyLength) override {
        judgeRequest(static_cast<const uint8_t*>(request), requestLength, replyLength);
        uint8_t* const frame = static_cast<uint8_t*>(reply);
        if (Exhausted()) return judgeReply(frame, 0, replyLength);
        const uint8_t mode = _data[_position++];
        if (mode == 2) return judgeReply(frame, -1, replyLength);
        const size_t wanted = mode < 2 ? replyLength : (mode - 3u) % replyLength;
        const size_t count = wanted < _size - _position ? wanted : _size - _position;
        std::memcpy(frame, _data + _position, count);
        _position += count;
        if (mode == 1 && count == replyLength) makeChecksumsRight(frame, replyLength);
        return judgeReply(frame, static_cast<long>(count), replyLength);
    }

    // Requests always carry right checksums, whatever came back before.
    void judgeRequest(const uint8_t* request, size_t length, size_t replyLength) {
        FUZZ_CHECK(checksumsRight(request, length));
        if (length == ReadMemRequestLength) {
            FUZZ_CHECK(signatureIs(request, 0xF8, 0x01, 0x2A) && replyLength == ReadMemResponseLength);
            FUZZ_CHECK(request[6] == 0 && request[7] == _readMems);
            ++_readMems;
            _last = Exchange::ReadMem;
        } else if (length == FeedbackRequestLength) {
            FUZZ_CHECK(signatureIs(request, 0xF8, 0x0E, 0x00) && replyLength == FeedbackResponseLength);
            // DAC codes are 12 bits, and neither DAC is ever updated.
            FUZZ_CHECK((request[16] | (request[17] & 0x3F) << 8) <= 4095 && (request[17] & 0xC0) == 0);
            FUZZ_CHECK((request[18] | (request[19] & 0x3F) << 8) <= 4095 && (request[19] & 0xC0) == 0);
            _last = Exchange::Feedback;
        } else {
            FUZZ_CHECK(length == TimerRequestLength && signatureIs(request, 0xF8, 0x0C, 0x18));
            FUZZ_CHECK(replyLength == TimerResponseLength);
            _dutyByte = request[24];
            _last = Exchange::Timer;
        }
    }

    long judgeReply(const uint8_t* frame, long count, size_t length) {
        if (count != static_cast<long>(length)) {
            _verdict = Verdict::BadLength;
        } else if (_last == Exchange::ReadMem) {
            _verdict = signatureIs(frame, 0xF8, 0x41, 0x2A) ? Verdict::Ok : Verdict::BadSignature;
        } else if (!(_last == Exchange::Feedback ? signatureIs(frame, 0xF8, 0x1D, 0x00)
                                                  : signatureIs(frame, 0xF8, 0x11, 0x18))) {
            _verdict = Verdict::BadSignature;
        } else {
            _verdict = checksumsRight(frame, length) ? Verdict::Ok : Verdict::BadChecksum;
        }
        return count;
    }

    const uint8_t* _data;
    size_t _size;
    size_t _position;
    Exchange _last = Exchange::ReadMem;
    Verdict _verdict = Verdict::Ok;
    unsigned _readMems = 0;
    uint8_t _dutyByte = 0;
};

std::string expectedMessage(const ScriptedLabjack& lj) {
    const Verdict v = lj.LastVerdict();
    switch (lj.LastExchange()) {
        case Exchange::ReadMem: {
            const std::string block = std::to_string(lj.ReadMemCount() - 1);
            if (v == Verdict::BadLength) return "Labjack: Insufficient Calibration Data Received from Block " + block;
            return block == "0" ? "Labjack: Incorrect Calibration Response Received from Bloack 0"
                                : "Labjack: Incorrect Calibration Response Received from Block " + block;
        }
        case Exchange::Feedback:
            if (v == Verdict::BadLength) return "Labjack: Insufficient feedback data received.";
            if (v == Verdict::BadSignature) return "Labjack: Incorrect feedback response received.";
            return "Labjack: Bad checksum on received feedback response.";
        case Exchange::Timer:
            if (v == Verdict::BadLength) return "Labjack: Length of timer response message incorrect.";
            if (v == Verdict::BadSignature) return "Labjack: Incorrect timer response received.";
            return "Labjack: Bad checksum on timer response.";
    }
    return "";
}

void refused(const ScriptedLabjack& lj, const LabjackException& e) {
    FUZZ_CHECK(lj.LastVerdict() != Verdict::Ok);
    FUZZ_CHECK(expectedMessage(lj) == e.What());
}

// The duty value of a control step lies in 64..191; timer 4 carries its
// negative, so its high byte lies in 65..192.
void checkDuty(const ScriptedLabjack& lj) { FUZZ_CHECK(lj.LastDutyByte() >= 65 && lj.LastDutyByte() <= 192); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t settings = data[0];
    LabjackThread thread(true);
    LabjackThreadProbe::Select(thread, settings & 3u);
    thread.PTO_EnablePower((settings & 4) != 0);
    thread.INV_EnablePower((settings & 8) != 0);
    thread.IMU_EnablePower((settings & 16) != 0);

    ScriptedLabjack lj(data + 1, size - 1);
    try {
        lj.ConnectToLabjack();
        FUZZ_CHECK(lj.ReadMemCount() == CalibrationBlocks && lj.LastVerdict() == Verdict::Ok);
        lj.PWM((settings & 4) != 0, (settings & 8) != 0, (settings & 16) != 0, false, true, 16);
        FUZZ_CHECK(lj.LastVerdict() == Verdict::Ok);
        // The thread runs until a reply is refused; the end of the input
        // always ends in one.
        for (;;) {
            LabjackThreadProbe::Cycle(thread, lj);
            FUZZ_CHECK(lj.LastExchange() == Exchange::Timer && lj.LastVerdict() == Verdict::Ok);
            checkDuty(lj);
            FUZZ_CHECK(LabjackThreadProbe::HotelValuesFinite(thread));
        }
    } catch (const LabjackException& e) {
        refused(lj, e);
    }
    return 0;
}
