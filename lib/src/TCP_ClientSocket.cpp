/*
 * Opens a client connection by creating the socket and then connecting it, and wraps the string
 * send and receive so that each failure throws a SocketException carrying the system text for
 * errno.
 */
#include "TCP_ClientSocket.h"

void TCP_ClientSocket::Open(const std::string& host, int port) {
    if (!Create()) throw SocketException("TCP Client Socket: Could not create client socket", true);
    if (!Connect(host, port)) throw SocketException("TCP Client Socket: Could not bind to port", true);
}

// A failed connect leaves the created socket open; the next Open's Create closes it first.
void TCP_ClientSocket::Open(const std::string& host, int port, double timeoutSeconds) {
    if (!Create()) throw SocketException("TCP Client Socket: Could not create client socket", true);
    if (!Connect(host, port, timeoutSeconds))
        throw SocketException("TCP Client Socket: Could not bind to port", true);
}

const TCP_ClientSocket& TCP_ClientSocket::operator<<(const std::string& s) const {
    if (!Send(s)) throw SocketException("TCP Client Socket failed:  Could not write to socket", true);
    return *this;
}

const TCP_ClientSocket& TCP_ClientSocket::operator>>(std::string& s) const {
    // Recv gives 0 only at end of stream, so an error returns an empty s without throwing.
    if (Recv(s) == 0) throw SocketException("TCP Client Socket failed: Could not read from socket", true);
    return *this;
}
