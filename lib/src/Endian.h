#ifndef LOGGER_ENDIAN_H
#define LOGGER_ENDIAN_H

#include <cstddef>
#include <cstring>
#include <type_traits>

// Finds the host byte order at run time.
union HostEndianness {
    int i;
    char c[sizeof(int)];

    HostEndianness() : i(1) {}
    bool isBig() const { return c[0] == 0; }
    bool isLittle() const { return !isBig(); }
};

// A field held in memory in the chosen byte order, so that records can be
// written and sent as raw bytes. The stored form is kept as plain bytes: a
// byte-reversed double may read as a signalling NaN, and moving it through a
// floating-point register (x87 on 32-bit x86) would quietly change its bits.
// Holding bytes also gives the wrapper an alignment of 1, so record layouts
// never depend on how an ABI aligns 8-byte members.
template <typename T, bool BigEndianStorage>
class Endian {
    static_assert(BigEndianStorage, "only big-endian storage is used");
    static_assert(std::is_trivially_copyable<T>::value, "wrapped type must be trivially copyable");

public:
    Endian() { std::memset(rep, 0, sizeof rep); }
    // cppcheck-suppress uninitMemberVar ; store() fills every byte of rep
    Endian(const T& v) { store(v); }
    // Copies move the stored bytes as bytes; the type stays trivially
    // copyable so records can be handled as raw memory.
    Endian(const Endian& other) = default;
    Endian& operator=(const Endian& other) = default;

    operator T() const {
        unsigned char host[sizeof(T)];
        swapBytes(rep, host);
        T value;
        std::memcpy(static_cast<void*>(&value), host, sizeof(T));
        return value;
    }

    // The stored bytes, most significant first.
    const unsigned char* bytes() const { return rep; }

private:
    void store(const T& v) {
        unsigned char host[sizeof(T)];
        std::memcpy(host, static_cast<const void*>(&v), sizeof(T));
        swapBytes(host, rep);
    }

    static void swapBytes(const unsigned char* from, unsigned char* to) {
        if (HostEndianness().isBig()) {
            std::memcpy(to, from, sizeof(T));
            return;
        }
        for (std::size_t k = 0; k < sizeof(T); ++k) to[k] = from[sizeof(T) - 1 - k];
    }

    unsigned char rep[sizeof(T)];
};

template <typename T>
class BigEndian : public Endian<T, true> {
public:
    BigEndian() = default;
    BigEndian(const T& v) : Endian<T, true>(v) {}
};

static_assert(sizeof(BigEndian<double>) == 8 && alignof(BigEndian<double>) == 1,
              "big-endian fields must be plain bytes");
static_assert(std::is_trivially_copyable<BigEndian<double>>::value, "big-endian fields copy as raw bytes");

#endif
