#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace {

const speed_t BAUDRATE = B9600;
// Tenths of a second a read waits for the first byte.
const cc_t ReadTimeout = 10;

}  // namespace

SerialPort::SerialPort(const char* deviceName) : _oldtio(), _newtio(), _deviceName(deviceName), _fd(-1) {}

// Settings go back on the line; the descriptor stays open unless Close was
// called.
SerialPort::~SerialPort() { restoreSettings(); }

bool SerialPort::Initialize() {
    // Opened without blocking so that a line without carrier detect cannot
    // hold the open forever; reads block again once the line is local.
    _fd = open(_deviceName, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (_fd < 0) return false;

    tcgetattr(_fd, &_oldtio);

    std::memset(&_newtio, 0, sizeof _newtio);
    _newtio.c_cflag = BAUDRATE | CS8 | CLOCAL | CREAD;
    _newtio.c_iflag = IGNPAR;
    _newtio.c_oflag = 0;
    _newtio.c_lflag = 0;
    _newtio.c_cc[VMIN] = 0;
    _newtio.c_cc[VTIME] = ReadTimeout;
    cfsetispeed(&_newtio, BAUDRATE);
    cfsetospeed(&_newtio, BAUDRATE);

    tcflush(_fd, TCIFLUSH);
    tcsetattr(_fd, TCSANOW, &_newtio);

    const int flags = fcntl(_fd, F_GETFL);
    if (flags >= 0) fcntl(_fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

int32_t SerialPort::ReadCH(char* ch) { return static_cast<int32_t>(read(_fd, ch, 1)); }

int32_t SerialPort::ReadN(char* buffer, int32_t n) {
    int32_t remaining = n;
    while (remaining > 0) {
        const ssize_t r = read(_fd, buffer + (n - remaining), static_cast<size_t>(remaining));
        if (r < 0) return remaining < n ? n - remaining : -1;
        if (r == 0) return 0;
        remaining -= static_cast<int32_t>(r);
    }
    return n - remaining;
}

int32_t SerialPort::WriteN(const char* buffer, int32_t n) {
    int32_t remaining = n;
    while (remaining > 0) {
        const ssize_t w = write(_fd, buffer + (n - remaining), static_cast<size_t>(remaining));
        if (w < 0) return remaining < n ? n - remaining : -1;
        if (w == 0) return n - remaining;
        remaining -= static_cast<int32_t>(w);
    }
    return n - remaining;
}

void SerialPort::Close() {
    restoreSettings();
    if (_fd >= 0) close(_fd);
    // The number may be handed to another file from now on; the destructor
    // must not touch it.
    _fd = -1;
}

bool SerialPort::HungUp() const {
    if (_fd < 0) return true;
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SerialPort::restoreSettings() {
    if (_fd >= 0) tcsetattr(_fd, TCSANOW, &_oldtio);
}
