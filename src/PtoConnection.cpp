#include "PtoConnection.h"

#include <cerrno>
#include <iostream>

#include "SocketException.h"
#include "SystemError.h"

namespace {

const int PTO_Port = 667;
// How long a sample waits for the box's reply.
const double ReplyTimeoutSeconds = 1.0;
// How long a reconnection may hold up a sample.
const double ReconnectTimeoutSeconds = 0.05;
// Retries start once a second; a box that accepts connections but does not
// answer is asked less and less often, so it cannot keep stalling samples.
const std::chrono::seconds FirstRetryInterval(1);
const std::chrono::seconds LongestRetryInterval(32);

std::string replyFailure(int count) {
    if (count == 0) return "the box closed the connection";
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return SystemErrorText(errno);
    return "no whole reply within 1 s (" + std::to_string(count < 0 ? 0 : count) + " of 44 bytes)";
}

}  // namespace

PtoConnection::PtoConnection(const std::string& address)
    : _address(address), _connected(false), _lossReported(false), _retryInterval(FirstRetryInterval) {}

void PtoConnection::Open() {
    _socket.Open(_address, PTO_Port);
    _socket.SetReceiveTimeout(ReplyTimeoutSeconds);
    _connected = true;
}

bool PtoConnection::Exchange(PTO_ControllerData& reply) {
    if (!_connected && !reconnect()) return false;
    if (!_socket.Send(PTO_Request, static_cast<int>(PTO_RequestLength))) {
        lose(std::string("cannot send the request (") + SystemErrorText(errno) + ")");
        return false;
    }
    PTO_ControllerData received;
    const int count = _socket.RecvAll(reinterpret_cast<char*>(&received), sizeof received);
    if (count != static_cast<int>(sizeof received)) {
        lose(replyFailure(count));
        return false;
    }
    reply = received;
    _retryInterval = FirstRetryInterval;
    if (_lossReported) std::cerr << "Connection to PTO restored" << std::endl;
    _lossReported = false;
    return true;
}

bool PtoConnection::reconnect() {
    const auto now = std::chrono::steady_clock::now();
    if (now < _nextAttempt) return false;
    _nextAttempt = now + _retryInterval;
    try {
        _socket.Open(_address, PTO_Port, ReconnectTimeoutSeconds);
        _socket.SetReceiveTimeout(ReplyTimeoutSeconds);
        _connected = true;
        if (_retryInterval < LongestRetryInterval) _retryInterval *= 2;
        return true;
    } catch (const SocketException&) {
        _socket.Close();
        return false;
    }
}

void PtoConnection::lose(const std::string& reason) {
    if (!_lossReported) std::cerr << "Lost connection to PTO: " << reason << std::endl;
    _lossReported = true;
    _socket.Close();
    _connected = false;
    _nextAttempt = std::chrono::steady_clock::now() + _retryInterval;
}
