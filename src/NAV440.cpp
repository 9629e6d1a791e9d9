#include "NAV440.h"

#include <cerrno>
#include <cmath>
#include <iostream>
#include <thread>

#include "EmergencyExit.h"
#include "JournalPriority.h"
#include "SystemError.h"

namespace {

// One write per line, so lines from other threads never cut into it.
void report(Priority priority, const std::string& line) { Report(priority, line); }

// How often a lost line is tried again.
const std::chrono::seconds ReopenInterval(1);

}  // namespace

const uint8_t NAV440::pingRequest[7] = {0x55, 0x55, 0x50, 0x4B, 0x00, 0x9E, 0xF4};

NAV440::NAV440(const char* path)
    : _path(path), _ahrs(path), _packets(_ahrs), _open(false), _lost(false), _silenceReported(false) {}

void NAV440::Initialize() {
    if (!_ahrs.Initialize())
        EmergencyExit::Take("Can't initialize the NAV440 AHRS serial port\nTerminating the logger");
    _open = true;
    RestartSilenceClock();
}

int16_t NAV440::GetPacketType() {
    if (!_open && !reopen()) return NAV440_STREAM_FAILED;
    errno = 0;
    const int16_t type = _packets.GetPacketType();
    if (type == NAV440_STREAM_FAILED) checkLine();
    checkSilence();
    return type;
}

int32_t NAV440::GetRemainderOfMessage(BigEndian<unsigned short> packetType, char* response) {
    if (!_open) return NAV440_STREAM_FAILED;
    errno = 0;
    const int32_t length = _packets.GetRemainderOfMessage(packetType, response);
    if (length >= 0) packetArrived();
    if (length == NAV440_STREAM_FAILED) checkLine();
    return length;
}

void NAV440::RestartSilenceClock() {
    _lastPacket = Clock::now();
    _silenceReported = false;
}

void NAV440::Close() {
    _ahrs.Close();
    _open = false;
}

// A read that timed out leaves errno alone (it was cleared before); a hung-up
// line reads as end of file at once and says so when polled.
void NAV440::checkLine() {
    const int error = errno;
    std::string reason;
    if (error != 0 && error != EINTR && error != EAGAIN && error != EWOULDBLOCK)
        reason = SystemErrorText(error);
    else if (_ahrs.HungUp())
        reason = "end of file";
    if (reason.empty()) return;
    if (!_lost) report(Priority::Warning, "Lost the NAV440 on " + std::string(_path) + ": " + reason);
    _lost = true;
    _silenceReported = false;
    Close();
    _nextReopen = Clock::now() + ReopenInterval;
}

// Sleeps rather than spins while the line is away; a reopened line counts as
// restored only once it delivers a packet.
bool NAV440::reopen() {
    const Clock::time_point now = Clock::now();
    if (now < _nextReopen) std::this_thread::sleep_until(_nextReopen);
    _nextReopen = Clock::now() + ReopenInterval;
    _open = _ahrs.Initialize();
    return _open;
}

void NAV440::packetArrived() {
    const Clock::time_point now = Clock::now();
    if (_lost) {
        report(Priority::Notice, "NAV440 on " + std::string(_path) + " restored");
    } else if (_silenceReported) {
        const double seconds = std::chrono::duration<double>(now - _lastPacket).count();
        report(Priority::Notice, "NAV440 packets again after " + std::to_string(std::lround(seconds)) + " s");
    }
    _lost = false;
    _silenceReported = false;
    _lastPacket = now;
}

void NAV440::checkSilence() {
    if (_lost || _silenceReported || !_open) return;
    if (Clock::now() - _lastPacket < std::chrono::seconds(SilenceReportSeconds)) return;
    report(Priority::Warning, "No NAV440 packets for " + std::to_string(SilenceReportSeconds) + " s");
    _silenceReported = true;
}
