#ifndef LOGGER_TCP_SERVERSOCKET_H
#define LOGGER_TCP_SERVERSOCKET_H

#include <string>

#include "SocketException.h"
#include "TCP_Socket.h"

// Either a listening socket or the accepted end of a connection; failures
// throw SocketException.
class TCP_ServerSocket : public TCP_Socket {
public:
    // No socket until an Accept fills it.
    TCP_ServerSocket() = default;
    // Listens on port of every local address.
    explicit TCP_ServerSocket(int port);
    // Listens on port of one local address (dotted-decimal text; 0.0.0.0 is
    // every address).
    TCP_ServerSocket(const std::string& address, int port);
    ~TCP_ServerSocket() override = default;

    // Blocks until a client connects; the connection goes into sock.
    void Accept(TCP_ServerSocket& sock);

    const TCP_ServerSocket& operator<<(const std::string& s) const;
    // Throws at end of stream; a receive error gives an empty string.
    const TCP_ServerSocket& operator>>(std::string& s) const;
};

#endif
