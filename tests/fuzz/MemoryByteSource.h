#ifndef TESTS_FUZZ_MEMORYBYTESOURCE_H
#define TESTS_FUZZ_MEMORYBYTESOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// A fixed buffer read with the rules of SerialPort; its end behaves like a
// line that fell silent: bytes of a read cut short are delivered, but the
// read reports the time-out.
class MemoryByteSource {
public:
    MemoryByteSource(const uint8_t* data, size_t size) : _data(data), _size(size), _position(0) {}

    int32_t ReadCH(char* ch) { return ReadN(ch, 1); }

    int32_t ReadN(char* buffer, int32_t n) {
        if (n <= 0) return 0;
        const size_t wanted = static_cast<size_t>(n);
        const size_t available = _size - _position;
        const size_t taken = wanted < available ? wanted : available;
        std::memcpy(buffer, _data + _position, taken);
        _position += taken;
        return taken == wanted ? n : 0;
    }

    size_t Position() const { return _position; }
    bool Exhausted() const { return _position == _size; }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _position;
};

#endif
