#include "PtoConnection.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "JournalPriority.h"
#include "RecordFields.h"
#include "SocketException.h"
#include "SystemError.h"

namespace {

// One write per line, so lines from other threads never cut into it.
void report(Priority priority, const std::string& line) { Report(priority, line); }

// How long a reconnection may hold up a sample.
const double ReconnectTimeoutSeconds = 0.05;
// Retries start once a second; a box that accepts connections but does not
// answer is asked less and less often, so it cannot keep stalling samples.
const std::chrono::seconds FirstRetryInterval(1);
const std::chrono::seconds LongestRetryInterval(32);
// A window with this many samples without data makes replies late; it
// takes QuietWindows windows in a row below it to make them timely again,
// so a box (or a loaded computer) that is late now and then is reported
// once, not at every other window. Replies out of range end the same way.
const int LateLimit = 10;
const int QuietWindows = 10;
// Surplus before this many requests of a window: the box is out of step
// for good and gets a fresh connection.
const int SurplusLimit = 10;
// What one turn drops before it gives up asking this time: a box that
// floods the line must not hold up a sample.
const long SurplusPerTurn = 256L * 1024;

std::string sinceReading(const PtoReadingRange& range, const PTO_ControllerDataRep& reply) {
    char text[96];
    (void)std::snprintf(text, sizeof text, "%s %.1f %s", range.variable,
                        static_cast<double>(static_cast<Real>(reply.*range.reading)), range.units);
    return text;
}

}  // namespace

PtoConnection::PtoConnection(const std::string& address)
    : _address(address), _connected(false), _lossReported(false), _retryInterval(FirstRetryInterval),
      _awaiting(false), _held(false), _received(0), _counted(0), _missed(0), _lateReported(false),
      _timelyWindows(0), _requests(0), _surplusRequests(0), _surplusReported(false), _streakBytes(0),
      _cleanRequests(0), _replies(0), _outOfRange(0), _inRangeWindows(0) {}

void PtoConnection::Open() {
    _socket.Open(_address, PTO_Port);
    _connected = true;
}

bool PtoConnection::Request() {
    if (!_awaiting && (_connected || reconnect()) && dropSurplus()) {
        if (_socket.Send(PTO_Request, static_cast<int>(PTO_RequestLength))) {
            _awaiting = true;
            _held = true;
            _askedAt = Clock::now();
            _received = 0;
            return true;
        }
        lose(std::string("cannot send the request (") + SystemErrorText(errno) + ")");
    }
    countSample(false);
    return false;
}

PtoConnection::Outcome PtoConnection::Collect(PTO_ControllerData& reply) {
    if (!_awaiting) return Outcome::Nothing;
    const bool whole = receive();
    if (!_connected || whole) {
        if (!_held) return Outcome::Nothing;  // a late reply: dropped
        _held = false;
        if (!whole) {
            countSample(false);
            return Outcome::Absent;
        }
        const PtoReadingRange* range = PtoReplyOutOfRange(_reply);
        countOutOfRange(range != nullptr, range != nullptr ? sinceReading(*range, _reply) : std::string());
        countSample(range == nullptr);
        if (range != nullptr) return Outcome::Absent;
        reply = _reply;
        return Outcome::Answered;
    }
    const double waited = std::chrono::duration<double>(Clock::now() - _askedAt).count();
    if (waited > ReplyTimeoutSeconds) {
        lose("no whole reply within 1 s (" + std::to_string(_received) + " of 44 bytes)");
    } else if (!_held || waited <= HoldLimitSeconds) {
        return Outcome::Nothing;
    }
    if (!_held) return Outcome::Nothing;
    _held = false;
    countSample(false);
    return Outcome::Absent;
}

void PtoConnection::GiveUpHold() {
    if (!_held) return;
    _held = false;
    countSample(false);
}

int PtoConnection::Descriptor() const { return _held ? _socket.Descriptor() : -1; }

double PtoConnection::HoldEndsIn() const {
    if (!_held) return -1;
    const double left = HoldLimitSeconds - std::chrono::duration<double>(Clock::now() - _askedAt).count();
    return left > 0 ? left : 0;
}

double PtoConnection::YoungRequestLeft() const {
    if (!_awaiting || !_held) return 0;
    const double left = YoungRequestSeconds - std::chrono::duration<double>(Clock::now() - _askedAt).count();
    return left > 0 ? left : 0;
}

bool PtoConnection::dropSurplus() {
    char bytes[4096];
    long dropped = 0;
    while (dropped < SurplusPerTurn) {
        const int count = _socket.RecvWithin(bytes, static_cast<int>(sizeof bytes), 0);
        if (count > 0) {
            dropped += count;
            continue;
        }
        if (count == 0) {
            lose("the box closed the connection");
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        lose(SystemErrorText(errno));
        return false;
    }
    countSurplus(dropped);
    // A flood not yet drained: asked next time, once the line is quiet.
    return dropped < SurplusPerTurn && _connected;
}

void PtoConnection::countSurplus(long bytes) {
    if (bytes > 0) {
        if (!_surplusReported) report(Priority::Warning, "PTO box sent " + std::to_string(bytes) + " bytes beyond its replies: dropped");
        _surplusReported = true;
        _streakBytes += bytes;
        _cleanRequests = 0;
        ++_surplusRequests;
    } else if (_surplusReported && ++_cleanRequests >= LateWindow) {
        report(Priority::Notice, "PTO box replies in step again: " + std::to_string(_streakBytes) + " bytes beyond its replies dropped");
        _surplusReported = false;
        _streakBytes = 0;
    }
    if (++_requests < LateWindow) return;
    const int surplus = _surplusRequests;
    _requests = 0;
    _surplusRequests = 0;
    if (surplus >= SurplusLimit)
        lose("it sent bytes beyond its replies before " + std::to_string(surplus) + " of the last " +
             std::to_string(LateWindow) + " requests");
}

bool PtoConnection::receive() {
    char* const bytes = reinterpret_cast<char*>(&_reply);
    for (;;) {
        const int wanted = static_cast<int>(sizeof _reply) - _received;
        const int count = _socket.RecvWithin(bytes + _received, wanted, 0);
        if (count == 0) {
            lose("the box closed the connection");
            return false;
        }
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) lose(SystemErrorText(errno));
            return false;
        }
        _received += count;
        if (_received == static_cast<int>(sizeof _reply)) {
            replyWhole();
            return true;
        }
    }
}

void PtoConnection::replyWhole() {
    _awaiting = false;
    _retryInterval = FirstRetryInterval;
    if (_lossReported) report(Priority::Notice, "Connection to PTO restored");
    _lossReported = false;
}

void PtoConnection::countSample(bool withData) {
    ++_counted;
    if (!withData) ++_missed;
    if (_counted < LateWindow) return;
    if (_missed >= LateLimit) {
        if (!_lateReported)
            report(Priority::Warning, "PTO box replies late: " + std::to_string(_missed) + " of the last " + std::to_string(LateWindow) +
                       " samples without PTO data");
        _lateReported = true;
        _timelyWindows = 0;
    } else if (_lateReported) {
        ++_timelyWindows;
        if (_timelyWindows >= QuietWindows) {
            report(Priority::Notice, "PTO box replies timely again");
            _lateReported = false;
        }
    }
    _counted = 0;
    _missed = 0;
}

void PtoConnection::countOutOfRange(bool outOfRange, const std::string& what) {
    if (outOfRange) {
        // The first of a streak is told at once, with the reading at fault.
        if (_outOfRange == 0) report(Priority::Warning, "PTO box reply out of range (" + what + "): stored as absent");
        ++_outOfRange;
        _inRangeWindows = 0;
    }
    if (++_replies < LateWindow) return;
    _replies = 0;
    if (_outOfRange > 0 && !outOfRange && ++_inRangeWindows >= QuietWindows) {
        report(Priority::Notice, "PTO box replies in range again: " + std::to_string(_outOfRange) + " out of range stored as absent");
        _outOfRange = 0;
        _inRangeWindows = 0;
    }
}

bool PtoConnection::reconnect() {
    const auto now = Clock::now();
    if (now < _nextAttempt) return false;
    _nextAttempt = now + _retryInterval;
    try {
        _socket.Open(_address, PTO_Port, ReconnectTimeoutSeconds);
        _connected = true;
        if (_retryInterval < LongestRetryInterval) _retryInterval *= 2;
        return true;
    } catch (const SocketException&) {
        _socket.Close();
        return false;
    }
}

void PtoConnection::lose(const std::string& reason) {
    if (!_lossReported) report(Priority::Warning, "Lost connection to PTO: " + reason);
    _lossReported = true;
    _socket.Close();
    _connected = false;
    _awaiting = false;
    _nextAttempt = Clock::now() + _retryInterval;
}
