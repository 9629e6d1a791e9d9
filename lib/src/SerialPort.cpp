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

SerialPort::SerialPort(const char* deviceName)
    : _oldtio(), _newtio(), _deviceName(deviceName), _fd(-1), _buffer(), _begin(0), _end(0) {}

// Settings go back on the line; the descriptor stays open unless Close was
// called.
SerialPort::~SerialPort() { restoreSettings(); }

bool SerialPort::Initialize() {
    _begin = _end = 0;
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

int32_t SerialPort::ReadCH(char* ch) {
    if (buffered() == 0) {
        const ssize_t r = fill();
        if (r <= 0) return static_cast<int32_t>(r);
    }
    return take(ch, 1);
}

int32_t SerialPort::ReadN(char* buffer, int32_t n) {
    if (n <= 0) return 0;
    int32_t done = take(buffer, n);
    while (done < n) {
        const int32_t remaining = n - done;
        // A request as large as the buffer gains nothing from it.
        const ssize_t r = remaining >= BufferSize ? read(_fd, buffer + done, static_cast<size_t>(remaining)) : fill();
        if (r < 0) return done > 0 ? done : -1;
        if (r == 0) return 0;
        done += remaining >= BufferSize ? static_cast<int32_t>(r) : take(buffer + done, remaining);
    }
    return n;
}

ssize_t SerialPort::fill() {
    const ssize_t r = read(_fd, _buffer, sizeof _buffer);
    _begin = 0;
    _end = r > 0 ? static_cast<int32_t>(r) : 0;
    return r;
}

int32_t SerialPort::take(char* buffer, int32_t n) {
    const int32_t count = n < buffered() ? n : buffered();
    std::memcpy(buffer, _buffer + _begin, static_cast<size_t>(count));
    _begin += count;
    return count;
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
    _begin = _end = 0;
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
