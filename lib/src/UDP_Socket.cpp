#include "UDP_Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
// Room for the look-up's answer grows up to this; no sane host entry needs more.
const size_t MaxLookupSpace = 65536;
// Datagrams handed to the system in one call; more take another call.
const unsigned int MaxDatagramsPerCall = 64;
}  // namespace

UDP_Socket::UDP_Socket() : _socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
    if (_socket < 0) throw SocketException("Socket creation failed (socket())", true);
    // Without broadcast permission a send to a broadcast address fails later
    // in SendTo, where it is reported.
    const int on = 1;
    ::setsockopt(_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

UDP_Socket::~UDP_Socket() { ::close(_socket); }

// The re-entrant look-up keeps no shared static result. It accepts a host
// name as well as dotted-decimal text; the first IPv4 address is used.
void UDP_Socket::fillAddress(const std::string& address, uint16_t port, sockaddr_in& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // A dotted-decimal text names its address itself: no look-up, and no
    // allocation on the path every record takes.
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) == 1) return;
    hostent entry;
    hostent* result = nullptr;
    int lookupError = 0;
    std::vector<char> work(1024);
    while (::gethostbyname_r(address.c_str(), &entry, work.data(), work.size(), &result, &lookupError) == ERANGE &&
           work.size() < MaxLookupSpace)
        work.resize(work.size() * 2);
    if (result == nullptr || result->h_addrtype != AF_INET || result->h_addr_list[0] == nullptr)
        throw SocketException("gethostbyname failed.", false);
    std::memcpy(&addr.sin_addr, result->h_addr_list[0], sizeof addr.sin_addr);
}

void UDP_Socket::SendTo(const void* buffer, uint32_t bufferLen, const std::string& foreignAddress,
                        uint16_t foreignPort) {
    sockaddr_in destination;
    fillAddress(foreignAddress, foreignPort, destination);
    const ssize_t sent =
        ::sendto(_socket, buffer, bufferLen, 0, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (sent < 0) throw SocketException("UDP Socket: Sendto failed.\n", true);
}

uint32_t UDP_Socket::SendEach(const void* const* buffers, uint32_t length, uint32_t count,
                              const std::string& foreignAddress, uint16_t foreignPort) {
    const unsigned int n = std::min<unsigned int>(count, MaxDatagramsPerCall);
    if (n == 0) return 0;
    sockaddr_in destination;
    fillAddress(foreignAddress, foreignPort, destination);
    iovec pieces[MaxDatagramsPerCall];
    mmsghdr messages[MaxDatagramsPerCall];
    std::memset(messages, 0, sizeof(mmsghdr) * n);
    for (unsigned int k = 0; k < n; ++k) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): the send only reads it; iovec has no const form
        pieces[k].iov_base = const_cast<void*>(buffers[k]);
        pieces[k].iov_len = length;
        messages[k].msg_hdr.msg_name = &destination;
        messages[k].msg_hdr.msg_namelen = sizeof destination;
        messages[k].msg_hdr.msg_iov = &pieces[k];
        messages[k].msg_hdr.msg_iovlen = 1;
    }
    int sent;
    do {
        sent = ::sendmmsg(_socket, messages, n, 0);
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0) throw SocketException("UDP Socket: Sendto failed.\n", true);
    return static_cast<uint32_t>(sent);
}

int32_t UDP_Socket::RecvFrom(void* buffer, uint32_t bufferLen, std::string& clientAddress, uint16_t& clientPort) {
    sockaddr_in sender;
    socklen_t senderLength = sizeof sender;
    const ssize_t count =
        ::recvfrom(_socket, buffer, bufferLen, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (count < 0) throw SocketException("UDP Socket: RecvFrom failed.\n", true);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    clientAddress = text;
    clientPort = ntohs(sender.sin_port);
    return static_cast<int32_t>(count);
}

void UDP_Socket::SetMulticastTTL(unsigned char multicastTTL) {
    if (::setsockopt(_socket, IPPROTO_IP, IP_MULTICAST_TTL, &multicastTTL, sizeof multicastTTL) < 0)
        throw SocketException("UDP Socket: Multicast TTL set failed", true);
}

void UDP_Socket::JoinGroup(const std::string& multicastGroup) {
    changeMembership(IP_ADD_MEMBERSHIP, multicastGroup, "UDP Socket: Multicast group join failed");
}

void UDP_Socket::LeaveGroup(const std::string& multicastGroup) {
    changeMembership(IP_DROP_MEMBERSHIP, multicastGroup, "UDP Socket: Multicast group leave failed");
}

// Text that is not a dotted-decimal address gives INADDR_NONE, which the
// system refuses as a group.
void UDP_Socket::changeMembership(int option, const std::string& multicastGroup, const char* failure) {
    ip_mreq request;
    request.imr_multiaddr.s_addr = ::inet_addr(multicastGroup.c_str());
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(_socket, IPPROTO_IP, option, &request, sizeof request) < 0) throw SocketException(failure, true);
}

void UDP_Socket::Disconnect() {
    sockaddr_in none;
    std::memset(&none, 0, sizeof none);
    none.sin_family = AF_UNSPEC;
    if (::connect(_socket, reinterpret_cast<const sockaddr*>(&none), sizeof none) < 0 && errno != EAFNOSUPPORT)
        throw SocketException("UDP Socket Disconnect failed", true);
}

static_assert(sizeof(ip_mreq) == 8, "membership request is two IPv4 addresses");
