/*
 * Builds a listening socket in the order Create, Bind, Listen, each failure throwing a
 * SocketException with the system text for errno, and wraps accepting and the string send and
 * receive the same way. A connection from Accept lands in another object, usually a
 * default-constructed one, which then owns that descriptor and closes it on destruction.
 */
#include "TCP_ServerSocket.h"

// A throw here runs the base destructor, which closes what Create opened.
TCP_ServerSocket::TCP_ServerSocket(int port) {
    if (!Create()) throw SocketException("TCP Server Socket: Could not create server socket", true);
    if (!Bind(port)) throw SocketException("TCP Server Socket: Could not bind to port", true);
    if (!Listen()) throw SocketException("TCP Server Socket: Could not listen on socket", true);
}

TCP_ServerSocket::TCP_ServerSocket(const std::string& address, int port) {
    if (!Create()) throw SocketException("TCP Server Socket: Could not create server socket", true);
    if (!Bind(address, port)) throw SocketException("TCP Server Socket: Could not bind to port", true);
    if (!Listen()) throw SocketException("TCP Server Socket: Could not listen on socket", true);
}

// The accepted descriptor replaces whatever sock held; no address of the peer is stored.
void TCP_ServerSocket::Accept(TCP_ServerSocket& sock) {
    if (!TCP_Socket::Accept(sock))
        throw SocketException("TCP Server Socket: Could not accept a new connection on socket", true);
}

// Only an error from send throws; a send that took fewer bytes than s holds passes.
const TCP_ServerSocket& TCP_ServerSocket::operator<<(const std::string& s) const {
    if (!Send(s)) throw SocketException("TCP Server Socket: Could not write to socket", true);
    return *this;
}

// A receive error leaves s empty and returns without a throw.
const TCP_ServerSocket& TCP_ServerSocket::operator>>(std::string& s) const {
    if (Recv(s) == 0) throw SocketException("TCP Server Socket: Could not read from socket", true);
    return *this;
}
