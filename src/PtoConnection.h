#ifndef LOGGER_PTOCONNECTION_H
#define LOGGER_PTOCONNECTION_H

#include <chrono>
#include <string>

#include "Messages.h"
#include "TCP_ClientSocket.h"

// The link to the PTO controller box: one request and one whole 44-byte
// reply per sample, within a bounded wait. A lost link is reported once,
// retried no more than once a second without holding up samples, and its
// return reported once.
class PtoConnection {
public:
    explicit PtoConnection(const std::string& address);

    // The first connection. A box that cannot be reached now throws
    // SocketException.
    void Open();
    // Asks for the box's data; true with a whole reply in reply, false (and
    // reply untouched) when the link is down or the reply did not arrive.
    bool Exchange(PTO_ControllerData& reply);

private:
    bool reconnect();
    void lose(const std::string& reason);

    const std::string _address;
    TCP_ClientSocket _socket;
    bool _connected;
    bool _lossReported;
    std::chrono::steady_clock::time_point _nextAttempt;
    std::chrono::steady_clock::duration _retryInterval;
};

#endif
