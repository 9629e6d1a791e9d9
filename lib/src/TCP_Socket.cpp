/*
 * Wraps one IPv4 stream socket descriptor, -1 when there is none, which Close and the destructor
 * release. Create must come first; a server then binds and listens and hands each accepted
 * descriptor to another object, while a client connects, optionally within a time-out. The sends,
 * receives and the time-out and keep-alive options all act on that descriptor, and calls report
 * failure through their return value with errno left in place for SocketException to read.
 */
#include "TCP_Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Splits seconds into whole seconds and microseconds: 2.5 gives tv_sec 2 and tv_usec 500000.
timeval timevalOf(double seconds) {
    timeval t;
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(t.tv_sec)) * 1e6);
    return t;
}

}  // namespace

TCP_Socket::TCP_Socket() : _sock(-1), _address() { std::memset(&_address, 0, sizeof _address); }

TCP_Socket::~TCP_Socket() { Close(); }

void TCP_Socket::Close() {
    // Setting -1 afterwards makes a second Close, and the destructor after it, do nothing.
    if (!IsValid()) return;
    ::close(_sock);
    _sock = -1;
}

// A second Create on the same object releases the earlier descriptor first.
bool TCP_Socket::Create() {
    Close();
    _sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!IsValid()) return false;
    // SO_REUSEADDR lets a restarted server bind its port again while old connections on it linger
    // in TIME_WAIT; if it fails, the socket stays open until Close.
    const int on = 1;
    return ::setsockopt(_sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool TCP_Socket::Bind(int port) {
    if (!IsValid()) return false;
    std::memset(&_address, 0, sizeof _address);
    _address.sin_family = AF_INET;
    _address.sin_addr.s_addr = htonl(INADDR_ANY);
    _address.sin_port = htons(static_cast<uint16_t>(port));
    return ::bind(_sock, reinterpret_cast<const sockaddr*>(&_address), sizeof _address) == 0;
}

bool TCP_Socket::Bind(const std::string& address, int port) {
    if (!IsValid()) return false;
    std::memset(&_address, 0, sizeof _address);
    _address.sin_family = AF_INET;
    _address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &_address.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    return ::bind(_sock, reinterpret_cast<const sockaddr*>(&_address), sizeof _address) == 0;
}

bool TCP_Socket::ConnectionWaiting(double seconds) const {
    pollfd watch{};
    watch.fd = _sock;
    watch.events = POLLIN;
    // Rounded up to whole milliseconds, so 0.0015 s waits 2 ms; zero or negative seconds polls
    // without waiting. A ready listening socket means a following Accept does not block.
    const int milliseconds = seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000)) : 0;
    return ::poll(&watch, 1, milliseconds) == 1;
}

bool TCP_Socket::Listen() const {
    if (!IsValid()) return false;
    // MAXCONNECTIONS is the backlog of connections the kernel queues before Accept takes them.
    return ::listen(_sock, MAXCONNECTIONS) == 0;
}

bool TCP_Socket::Accept(TCP_Socket& new_socket) const {
    new_socket._sock = ::accept(_sock, nullptr, nullptr);
    return new_socket._sock > 0;
}

// Text that is not a dotted-decimal address fails here rather than leaving
// the previous address in place, which would connect somewhere unintended.
bool TCP_Socket::Connect(const std::string& host, int port) {
    if (!IsValid()) return false;
    // Only family, port and address are set; the rest of _address keeps the zeros from the
    // constructor or the last Bind.
    _address.sin_family = AF_INET;
    _address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &_address.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    return ::connect(_sock, reinterpret_cast<const sockaddr*>(&_address), sizeof _address) == 0;
}

bool TCP_Socket::Connect(const std::string& host, int port, double timeoutSeconds) {
    if (!IsValid()) return false;
    // The socket is non-blocking only for this connect, so connect returns EINPROGRESS at once and
    // poll bounds the wait; the original flags go back afterwards.
    const int flags = ::fcntl(_sock, F_GETFL);
    ::fcntl(_sock, F_SETFL, flags | O_NONBLOCK);
    bool connected = Connect(host, port);
    if (!connected && errno == EINPROGRESS) {
        pollfd p{_sock, POLLOUT, 0};
        // POLLOUT comes once the connect has finished either way, and SO_ERROR tells success (0)
        // from failure and becomes errno; a poll time-out sets ETIMEDOUT. The milliseconds are
        // truncated: 2.5 s waits 2500 ms.
        const int ready = ::poll(&p, 1, static_cast<int>(timeoutSeconds * 1000));
        int error = 0;
        socklen_t length = sizeof error;
        if (ready == 1 && ::getsockopt(_sock, SOL_SOCKET, SO_ERROR, &error, &length) == 0) {
            connected = error == 0;
            errno = error;
        } else if (ready == 0) {
            errno = ETIMEDOUT;
        }
    }
    // Restoring the flags could overwrite errno, so the connect's error is kept around that call
    // for the caller's exception text.
    const int savedErrno = errno;
    ::fcntl(_sock, F_SETFL, flags);
    errno = savedErrno;
    return connected;
}

bool TCP_Socket::Send(const std::string& s) const { return Send(s.data(), static_cast<int>(s.size())); }

// MSG_NOSIGNAL: a peer that went away yields an error here, not SIGPIPE.
bool TCP_Socket::Send(const char* buffer, int length) const {
    // True after any send that is not an error, even if fewer than length bytes went.
    return ::send(_sock, buffer, static_cast<size_t>(length), MSG_NOSIGNAL) != -1;
}

int TCP_Socket::Recv(std::string& s) const {
    char buffer[MAXRECV + 1];
    std::memset(buffer, 0, sizeof buffer);
    // One recv of at most MAXRECV bytes; the extra zeroed byte ends the text. A count of 0 is end
    // of stream, a negative count an error, and both leave s empty.
    const int count = static_cast<int>(::recv(_sock, buffer, MAXRECV, 0));
    s = count > 0 ? std::string(buffer) : std::string();
    return count;
}

int TCP_Socket::Recv(char* buffer, int length) const {
    return static_cast<int>(::recv(_sock, buffer, static_cast<size_t>(length), 0));
}

int TCP_Socket::RecvAll(char* buffer, int length) const {
    int received = 0;
    while (received < length) {
        const int count = Recv(buffer + received, length - received);
        // A signal restarts the receive; end of stream or an error after some bytes returns the
        // partial count, before any bytes its 0 or -1. Example: length 10, recv gives 6 then 0, so
        // 6 is returned.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return received > 0 ? received : count;
        received += count;
    }
    return received;
}

bool TCP_Socket::SetReceiveTimeout(double seconds) const {
    const timeval limit = timevalOf(seconds);
    return ::setsockopt(_sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

double TCP_Socket::ReceiveTimeout() const {
    timeval limit{};
    socklen_t size = sizeof limit;
    // -1 when the option cannot be read; otherwise 0 means no receive time-out.
    if (::getsockopt(_sock, SOL_SOCKET, SO_RCVTIMEO, &limit, &size) != 0) return -1;
    return static_cast<double>(limit.tv_sec) + static_cast<double>(limit.tv_usec) / 1e6;
}

int TCP_Socket::RecvWhole(char* buffer, int length) const {
    // MSG_WAITALL waits for all length bytes unless end of stream, an error, a signal or the
    // receive time-out ends it with fewer.
    return static_cast<int>(::recv(_sock, buffer, static_cast<size_t>(length), MSG_WAITALL));
}

int TCP_Socket::RecvWithin(char* buffer, int length, double seconds) const {
    // Zero or negative seconds means one receive without waiting, -1 with EAGAIN when nothing is
    // there.
    if (seconds <= 0) return static_cast<int>(::recv(_sock, buffer, static_cast<size_t>(length), MSG_DONTWAIT));
    pollfd p{_sock, POLLIN, 0};
    // Rounded up: a wait never ends before the time asked for.
    const int ready = ::poll(&p, 1, static_cast<int>(std::ceil(seconds * 1000)));
    if (ready < 0) return -1;
    if (ready == 0) {
        // A time-out thus looks the same as an empty non-blocking receive.
        errno = EAGAIN;
        return -1;
    }
    return static_cast<int>(::recv(_sock, buffer, static_cast<size_t>(length), MSG_DONTWAIT));
}

bool TCP_Socket::SetKeepAlive(int idleSeconds, int intervalSeconds, int probes) const {
    const int on = 1;
    // TCP_USER_TIMEOUT gives unacknowledged sent data the same limit as the probes: idle 60,
    // interval 10 and 3 probes give 90000 ms. The chain stops at the first option that fails,
    // leaving earlier ones set.
    const unsigned int userTimeout = static_cast<unsigned int>((idleSeconds + intervalSeconds * probes) * 1000);
    return ::setsockopt(_sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(_sock, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0 &&
           ::setsockopt(_sock, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) == 0 &&
           ::setsockopt(_sock, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
           ::setsockopt(_sock, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout) == 0;
}

bool TCP_Socket::SetSendTimeout(double seconds) const {
    const timeval limit = timevalOf(seconds);
    // Zero seconds clears the limit, so a send may block without end.
    return ::setsockopt(_sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

std::string TCP_Socket::PeerAddress() const {
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    socklen_t length = sizeof peer;
    if (::getpeername(_sock, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) return "";
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) return "";
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}
