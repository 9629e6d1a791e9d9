#include "PtoConnection.h"

#include <cerrno>
#include <iostream>

#include "JournalPriority.h"
#include "SocketException.h"
#include "SystemError.h"

namespace {

// One write per line, so lines from other threads never cut into it.
void report(Priority priority, const std::string& line) { Report(priority, line); }

// A request left unanswered this long means the box is lost.
const double ReplyTimeoutSeconds = 1.0;
// How long a reconnection may hold up a sample.
const double ReconnectTimeoutSeconds = 0.05;
// Retries start once a second; a box that accepts connections but does not
// answer is asked less and less often, so it cannot keep stalling samples.
const std::chrono::seconds FirstRetryInterval(1);
const std::chrono::seconds LongestRetryInterval(32);
// A window with this many samples without data makes replies late; it
// takes TimelyWindows windows in a row below it to make them timely again,
// so a box (or a loaded computer) that is late now and then is reported
// once, not at every other window.
const int LateLimit = 10;
const int TimelyWindows = 10;

}  // namespace

PtoConnection::PtoConnection(const std::string& address)
    : _address(address), _connected(false), _timedReceive(false), _lossReported(false), _retryInterval(FirstRetryInterval),
      _awaiting(false), _received(0), _counted(0), _missed(0), _lateReported(false),
      _timelyWindows(0) {}

void PtoConnection::Open() {
    _socket.Open(_address, PTO_Port);
    connected();
}

// The time-out counts in the system's clock ticks and ends at most one tick
// early, never late, when it reads back no longer than the wait: a tick
// longer than the wait (a 100 Hz clock) leaves the poll before each receive.
void PtoConnection::connected() {
    _connected = true;
    const double wait = ReplyWaitMilliseconds / 1000.0;
    _timedReceive = _socket.SetReceiveTimeout(wait) && _socket.ReceiveTimeout() > 0 &&
                    _socket.ReceiveTimeout() <= wait + 1e-6;
}

bool PtoConnection::Exchange(PTO_ControllerData& reply) {
    if (!_connected && !reconnect()) return false;
    if (_awaiting) {
        // The reply of an earlier sample: taken off the line and dropped.
        receive(0);
        if (!_connected) return false;
        if (_awaiting) {
            if (Clock::now() - _askedAt > std::chrono::duration<double>(ReplyTimeoutSeconds)) {
                lose("no whole reply within 1 s (" + std::to_string(_received) + " of 44 bytes)");
                return false;
            }
            countSample(false);
            return false;
        }
    }
    if (!_socket.Send(PTO_Request, static_cast<int>(PTO_RequestLength))) {
        lose(std::string("cannot send the request (") + SystemErrorText(errno) + ")");
        return false;
    }
    _awaiting = true;
    _askedAt = Clock::now();
    _received = 0;
    const bool timely = receive(ReplyWaitMilliseconds / 1000.0);
    if (!_connected) return false;
    countSample(timely);
    if (timely) reply = _reply;
    return timely;
}

bool PtoConnection::receive(double seconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
    char* const bytes = reinterpret_cast<char*>(&_reply);
    // Mostly the whole reply comes within the first receive; a time-out that
    // ended a tick early is made up by polling to the deadline.
    bool timedFirst = _timedReceive && seconds > 0;
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        const int wanted = static_cast<int>(sizeof _reply) - _received;
        const int count = timedFirst ? _socket.RecvWhole(bytes + _received, wanted)
                                     : _socket.RecvWithin(bytes + _received, wanted, left > 0 ? left : 0);
        timedFirst = false;
        if (count == 0) {
            lose("the box closed the connection");
            return false;
        }
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                lose(SystemErrorText(errno));
                return false;
            }
        } else {
            _received += count;
            if (_received == static_cast<int>(sizeof _reply)) {
                replyWhole();
                return true;
            }
        }
        if (Clock::now() >= deadline) return false;
    }
}

void PtoConnection::replyWhole() {
    _awaiting = false;
    _retryInterval = FirstRetryInterval;
    if (_lossReported) report(Priority::Notice, "Connection to PTO restored");
    _lossReported = false;
}

void PtoConnection::countSample(bool timely) {
    ++_counted;
    if (!timely) ++_missed;
    if (_counted < LateWindow) return;
    if (_missed >= LateLimit) {
        if (!_lateReported)
            report(Priority::Warning, "PTO box replies late: " + std::to_string(_missed) + " of the last " + std::to_string(LateWindow) +
                       " samples without PTO data");
        _lateReported = true;
        _timelyWindows = 0;
    } else if (_lateReported) {
        ++_timelyWindows;
        if (_timelyWindows >= TimelyWindows) {
            report(Priority::Notice, "PTO box replies timely again");
            _lateReported = false;
        }
    }
    _counted = 0;
    _missed = 0;
}

bool PtoConnection::reconnect() {
    const auto now = Clock::now();
    if (now < _nextAttempt) return false;
    _nextAttempt = now + _retryInterval;
    try {
        _socket.Open(_address, PTO_Port, ReconnectTimeoutSeconds);
        connected();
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
