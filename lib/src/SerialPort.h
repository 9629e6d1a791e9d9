#ifndef LOGGER_SERIALPORT_H
#define LOGGER_SERIALPORT_H

#include <sys/types.h>
#include <termios.h>

#include <cstdint>

// A serial line in raw 8N1 mode whose reads give up after one second
// without data. The settings found on the line are put back on close.
// Each read of the line takes whatever it has, up to a small buffer, and
// the byte-wise reads are served from that buffer first: a packet that
// arrives in one piece costs one system call, not one per field.
class SerialPort {
public:
    // Keeps the pointer, not a copy: the text must outlive the port.
    explicit SerialPort(const char* deviceName);
    ~SerialPort();

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool Initialize();
    // 1 for a byte, 0 after one second without data, -1 on error.
    int32_t ReadCH(char* ch);
    // n when all n bytes arrived; 0 on a time-out, even after a partial read;
    // on an error the count read so far, or -1 if none. Every wait for more
    // bytes has its own second, as with one read per call.
    int32_t ReadN(char* buffer, int32_t n);
    // n when all went; on an error or a refused write the count written so
    // far, or -1 if an error came before any byte.
    int32_t WriteN(const char* buffer, int32_t n);
    void Close();
    // True when the line is gone: hung up (an unplugged adapter, a closed
    // pseudo-terminal) or in error. A read then returns at once with nothing.
    bool HungUp() const;
    // For a poll over several sources: the line (-1 when closed), and
    // whether bytes already read wait in the buffer, which no poll sees.
    int Descriptor() const { return _fd; }
    bool HasBuffered() const { return _end > _begin; }

private:
    // One read of the line into the empty buffer: its result.
    ssize_t fill();
    int32_t buffered() const { return _end - _begin; }
    // Takes up to n buffered bytes; the count taken.
    int32_t take(char* buffer, int32_t n);
    void restoreSettings();

    termios _oldtio;
    termios _newtio;
    const char* _deviceName;
    int32_t _fd;
    // Enough for a navigation packet and the start of the next one.
    static const int32_t BufferSize = 64;
    char _buffer[BufferSize];
    int32_t _begin;
    int32_t _end;
};

#endif
