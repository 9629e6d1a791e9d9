#ifndef LOGGER_UDPRECEIVER_H
#define LOGGER_UDPRECEIVER_H

#include <cstdint>
#include <optional>
#include <string>

// A datagram socket that collects what the logger broadcasts, with room for
// a few thousand records waiting to be read.
class UdpReceiver {
public:
    // Port 0 lets the system pick a free port.
    explicit UdpReceiver(uint16_t port = 0, const std::string& address = "127.0.0.1");
    ~UdpReceiver();

    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    uint16_t Port() const { return _port; }
    // The next datagram, whole (an empty one included); nothing when none
    // arrives in time.
    std::optional<std::string> Receive(double timeoutSeconds);

private:
    int _socket;
    uint16_t _port;
};

#endif
