/*
 * Opens an IPv4 datagram socket bound to one address, with a receive buffer large enough to hold a
 * backlog, and returns its datagrams one at a time within a deadline. The constructor closes the
 * socket itself before each throw after the socket is opened. It also reads the bound port back,
 * so that Port() reports a port chosen by the system.
 */
#include "UdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "SystemError.h"

UdpReceiver::UdpReceiver(uint16_t port, const std::string& address) : _socket(-1), _port(0) {
    _socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (_socket < 0) throw std::runtime_error(std::string("cannot open a datagram socket: ") + SystemErrorText(errno));
    // Room for a few thousand records, so a test may read them after the
    // sender is done. Beyond the system's cap only root gets it.
    const int room = 8 << 20;
    // The forced size passes over the system's cap but needs privilege. When it is refused, the
    // plain option is tried, which the system caps, and its result is not checked.
    if (::setsockopt(_socket, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        ::setsockopt(_socket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        ::close(_socket);
        throw std::runtime_error("not a dotted IPv4 address: " + address);
    }
    if (::bind(_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // The error text is taken before close, which could change errno.
        const std::string reason = SystemErrorText(errno);
        ::close(_socket);
        throw std::runtime_error("cannot receive on " + address + ":" + std::to_string(port) + ": " + reason);
    }
    // With port 0, only this read-back reveals the number the system picked.
    socklen_t length = sizeof local;
    ::getsockname(_socket, reinterpret_cast<sockaddr*>(&local), &length);
    _port = ntohs(local.sin_port);
}

UdpReceiver::~UdpReceiver() { ::close(_socket); }

std::optional<std::string> UdpReceiver::Receive(double timeoutSeconds) {
    // A steady clock keeps changes to the wall clock from moving the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        // The time left is recomputed on each pass and rounded down to milliseconds. Once it is
        // gone, poll is given 0 and only checks.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{_socket, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        // A failing poll, such as one cut short by a signal, goes round again with the time left.
        if (ready > 0) break;
        if (ready == 0) return std::nullopt;
    }
    // 65536 bytes hold any IPv4 UDP payload, so a datagram arrives whole.
    std::vector<char> buffer(65536);
    const ssize_t count = ::recv(_socket, buffer.data(), buffer.size(), 0);
    // A receive error reads as nothing arrived, while a zero-length datagram gives an empty
    // string.
    if (count < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(count));
}
