/*
 * Owns a listening IPv4 socket and at most one client socket. Accept closes any earlier client.
 * ReadExactly and WriteAll close the client on failure, so a caller that sees false goes back to
 * Accept. Waits are polls in short slices that recheck the stop flag.
 */
#include "TcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "SystemError.h"

namespace {

// Milliseconds per poll, so a stop request is seen within one slice.
const int PollSliceMs = 100;

std::runtime_error systemError(const std::string& what) {
    // Reads errno at once, so it must run before any other call can change it.
    return std::runtime_error(what + ": " + SystemErrorText(errno));
}

}  // namespace

TcpListener::TcpListener(const std::string& address, uint16_t port) : _listener(-1), _client(-1) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        throw std::runtime_error("not a dotted IPv4 address: " + address);
    _listener = socket(AF_INET, SOCK_STREAM, 0);
    if (_listener < 0) throw systemError("socket");
    const int on = 1;
    // Lets a restarted simulator bind again while old connections on the port are still in
    // TIME_WAIT.
    setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(_listener, 1) != 0) {
        const std::runtime_error failure = systemError("cannot listen on " + address + ":" + std::to_string(port));
        close(_listener);
        // NOLINTNEXTLINE(misc-throw-by-value-catch-by-reference): built before close() can change errno
        throw failure;
    }
}

TcpListener::~TcpListener() {
    Disconnect();
    close(_listener);
}

bool TcpListener::waitReadable(int fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, PollSliceMs);
        if (r > 0) return true;
        // EINTR, as from a stop signal, loops back to recheck stop; any other poll failure ends
        // the wait.
        if (r < 0 && errno != EINTR) return false;
    }
    return false;
}

bool TcpListener::Accept(const std::atomic<bool>& stop) {
    Disconnect();
    while (waitReadable(_listener, stop)) {
        _client = accept(_listener, nullptr, nullptr);
        // A failed accept keeps waiting rather than ending Accept.
        if (_client >= 0) {
            const int on = 1;
            // Sends small replies at once instead of delaying them to coalesce.
            setsockopt(_client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return true;
        }
    }
    return false;
}

bool TcpListener::ReadExactly(uint8_t* buffer, size_t n, const std::atomic<bool>& stop) {
    size_t got = 0;
    while (got < n) {
        if (!waitReadable(_client, stop)) break;
        const ssize_t r = recv(_client, buffer + got, n - got, 0);
        // A return of zero is end of stream; an error other than EINTR also ends the read.
        if (r <= 0 && !(r < 0 && errno == EINTR)) break;
        if (r > 0) got += static_cast<size_t>(r);
    }
    if (got == n) return true;
    Disconnect();
    return false;
}

bool TcpListener::WriteAll(const uint8_t* buffer, size_t n) {
    size_t sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t r = send(_client, buffer + sent, n - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            Disconnect();
            return false;
        }
        sent += static_cast<size_t>(r);
    }
    return true;
}

void TcpListener::Disconnect() {
    if (_client >= 0) close(_client);
    // Reset to -1 so a later call, as from the destructor, closes nothing twice.
    _client = -1;
}

size_t TcpListener::Waiting() const {
    int queued = 0;
    if (_client < 0 || ioctl(_client, FIONREAD, &queued) != 0 || queued < 0) return 0;
    return static_cast<size_t>(queued);
}
