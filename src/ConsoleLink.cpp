#include "ConsoleLink.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace {

// Keepalive finds a vanished peer within 60 + 5 x 10 s, under two minutes.
const int KeepAliveIdleSeconds = 60;
const int KeepAliveIntervalSeconds = 10;
const int KeepAliveProbes = 5;
// A client that takes none of a reply for this long is gone.
const double SendTimeoutSeconds = 60;
// Bytes without a line end followed by this much quiet are a request of
// their own; a character-at-a-time client is not cut short by it, since a
// request that began with a single byte waits for its line end.
const double UnterminatedQuietSeconds = 0.2;
// How long the LF of a CR LF pair may trail its CR.
const double LineEndGraceSeconds = 0.1;
// How often a wait for a request stops to call onWait.
const double WaitSliceSeconds = 1.0;

}  // namespace

int ConsoleLink::IdleSeconds() { return ShortenedSeconds("LOGGER_CONSOLE_IDLE_SECONDS", IdleLimitSeconds); }

int ConsoleLink::ShortenedSeconds(const char* variable, int limitSeconds) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read by the console thread; nothing sets it
    const char* text = std::getenv(variable);
    if (text == nullptr) return limitSeconds;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || seconds < 1 || seconds > limitSeconds) return limitSeconds;
    return static_cast<int>(seconds);
}

std::string ConsoleLink::Span(long seconds) {
    return seconds % 60 == 0 ? std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes")
                             : std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string ConsoleLink::IdleText(int seconds) { return "Console idle for " + Span(seconds) + ": closing"; }

ConsoleLink::ConsoleLink(const TCP_Socket& socket, int idleSeconds, std::function<void()> onWait)
    : _socket(socket), _idleSeconds(idleSeconds), _onWait(std::move(onWait)), _address(socket.PeerAddress()),
      _lastInput(Clock::now()), _afterCR(false) {
    _socket.SetKeepAlive(KeepAliveIdleSeconds, KeepAliveIntervalSeconds, KeepAliveProbes);
    _socket.SetSendTimeout(SendTimeoutSeconds);
}

ConsoleLink& ConsoleLink::operator<<(const std::string& fragment) {
    if (!_socket.Send(fragment)) throw ConsoleClientGone{false};
    return *this;
}

ConsoleLink& ConsoleLink::operator>>(std::string& request) {
    request.clear();
    // Also before each request, for a client that sends without a pause.
    if (_onWait) _onWait();
    size_t raw = 0;
    // Set once the request is known to come in pieces: it then ends only at
    // a line end or at MAXRECV bytes.
    bool gathering = false;
    for (;;) {
        std::string piece;
        if (!_carry.empty()) {
            piece.swap(_carry);
        } else {
            const bool unterminated = raw > 0 && !gathering;
            const double wait = unterminated && UnterminatedQuietSeconds < idleLeft() ? UnterminatedQuietSeconds
                                                                                     : idleLeft();
            if (!receive(piece, static_cast<size_t>(MAXRECV) - raw, wait)) {
                if (unterminated) return *this;
                if (idleLeft() <= 0) closeIdle();
                continue;
            }
        }
        // The LF (or telnet's NUL) that completes a CR ending the last request.
        if (raw == 0 && _afterCR && (piece[0] == '\n' || piece[0] == '\0')) piece.erase(0, 1);
        _afterCR = false;
        if (piece.empty()) continue;
        gathering = gathering || raw > 0 || piece.size() == 1;
        raw += piece.size();
        // As a single receive gives it: the text up to its first zero byte.
        request += piece.substr(0, piece.find('\0'));
        if (piece.find_first_of("\r\n") != std::string::npos || raw >= static_cast<size_t>(MAXRECV)) {
            if (piece.back() == '\r') completeLineEnd(request);
            return *this;
        }
    }
}

// A long wait goes in slices of WaitSliceSeconds, with onWait between them.
bool ConsoleLink::receive(std::string& piece, size_t length, double seconds) {
    char buffer[MAXRECV];
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    for (;;) {
        const double left = std::chrono::duration<double>(end - Clock::now()).count();
        const double slice = _onWait && left > WaitSliceSeconds ? WaitSliceSeconds : (left > 0 ? left : 0);
        const int count = _socket.RecvWithin(buffer, static_cast<int>(length), slice);
        if (count > 0) {
            piece.assign(buffer, static_cast<size_t>(count));
            _lastInput = Clock::now();
            return true;
        }
        if (count == 0) throw ConsoleClientGone{false};
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) throw ConsoleClientGone{false};
        if (errno != EINTR && slice >= left) return false;
        if (_onWait) _onWait();
    }
}

void ConsoleLink::completeLineEnd(std::string& request) {
    std::string next;
    if (!receive(next, 1, LineEndGraceSeconds)) {
        _afterCR = true;
        return;
    }
    if (next[0] == '\n')
        request += next;
    else if (next[0] != '\0')
        _carry = next;
}

double ConsoleLink::idleLeft() const {
    return _idleSeconds - std::chrono::duration<double>(Clock::now() - _lastInput).count();
}

void ConsoleLink::closeIdle() {
    // Told as a last line; a client too far gone to take it changes nothing.
    (void)_socket.Send("\r\n" + IdleText(_idleSeconds) + "\r\n");
    throw ConsoleClientGone{true};
}
