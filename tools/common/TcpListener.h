#ifndef TOOLS_TCPLISTENER_H
#define TOOLS_TCPLISTENER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// The device end of a TCP link for the simulators: listens on an address
// and port, serves one connection at a time, and waits in short slices so
// that a stop request is seen within a tenth of a second.
class TcpListener {
public:
    // Binds and listens; throws std::runtime_error with the system's text.
    TcpListener(const std::string& address, uint16_t port);
    ~TcpListener();

    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Waits for a client; false when stop was requested first.
    bool Accept(const std::atomic<bool>& stop);
    // Reads exactly n bytes from the client; false on end of stream, error
    // or stop (the connection is then closed).
    bool ReadExactly(uint8_t* buffer, size_t n, const std::atomic<bool>& stop);
    // Writes all bytes; false when the client is gone (connection closed).
    bool WriteAll(const uint8_t* buffer, size_t n);
    void Disconnect();
    // Bytes the client has sent that are not read yet.
    size_t Waiting() const;

private:
    bool waitReadable(int fd, const std::atomic<bool>& stop);

    int _listener;
    int _client;
};

#endif
