#ifndef LOGGER_UDP_SOCKET_H
#define LOGGER_UDP_SOCKET_H

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "SocketException.h"

// One IPv4 datagram socket, open for the object's whole life, allowed to
// send to broadcast addresses. Every failure throws SocketException.
class UDP_Socket {
public:
    UDP_Socket();
    virtual ~UDP_Socket();

    UDP_Socket(const UDP_Socket&) = delete;
    UDP_Socket& operator=(const UDP_Socket&) = delete;

    // foreignAddress is a host name or dotted-decimal text, resolved anew on
    // every call.
    void SendTo(const void* buffer, uint32_t bufferLen, const std::string& foreignAddress, uint16_t foreignPort);
    // Sends count datagrams of length bytes, one from each buffer, in order
    // and in as few system calls as the system takes them. Returns how many
    // went out, at least one: a send that fails at the first datagram of the
    // list throws, so the caller can go on after it. The address as in SendTo.
    uint32_t SendEach(const void* const* buffers, uint32_t length, uint32_t count, const std::string& foreignAddress,
                      uint16_t foreignPort);
    // Blocks for one datagram; bytes beyond bufferLen are lost.
    int32_t RecvFrom(void* buffer, uint32_t bufferLen, std::string& clientAddress, uint16_t& clientPort);

    void SetMulticastTTL(unsigned char multicastTTL);
    // Groups are dotted-decimal text; names are not looked up.
    void JoinGroup(const std::string& multicastGroup);
    void LeaveGroup(const std::string& multicastGroup);
    // Dissolves any default peer.
    void Disconnect();

private:
    void fillAddress(const std::string& address, uint16_t port, sockaddr_in& addr);
    void changeMembership(int option, const std::string& multicastGroup, const char* failure);

    int32_t _socket;
};

#endif
