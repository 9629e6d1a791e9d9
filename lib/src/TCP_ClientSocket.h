#ifndef LOGGER_TCP_CLIENTSOCKET_H
#define LOGGER_TCP_CLIENTSOCKET_H

#include <string>

#include "SocketException.h"
#include "TCP_Socket.h"

// The connecting end of a TCP connection; failures throw SocketException.
class TCP_ClientSocket : public TCP_Socket {
public:
    TCP_ClientSocket() = default;
    ~TCP_ClientSocket() override = default;

    // host is dotted-decimal text.
    void Open(const std::string& host, int port);
    // The same, but a peer that does not answer within the time-out fails
    // the open instead of holding the caller for the system's time-out.
    void Open(const std::string& host, int port, double timeoutSeconds);

    const TCP_ClientSocket& operator<<(const std::string& s) const;
    // Throws at end of stream; a receive error gives an empty string.
    const TCP_ClientSocket& operator>>(std::string& s) const;
};

#endif
