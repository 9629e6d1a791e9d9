#ifndef LOGGER_NAV440_PACKETREADER_H
#define LOGGER_NAV440_PACKETREADER_H

#include <cstdint>

#include "Endian.h"
#include "NAV440_Codec.h"

// Finds and checks NAV440 packets in a byte stream. ByteSource is anything
// with the read rules of SerialPort: ReadCH gives 1 for a byte and 0 or -1
// when none came; ReadN gives n only when all n bytes arrived. The driver
// reads a serial line through it, the fuzz targets a memory buffer.
template <class ByteSource>
class NAV440_PacketReader {
public:
    explicit NAV440_PacketReader(ByteSource& source) : _source(source), _crc(NAV440_CRC_SEED) {}

    // Waits for the next preamble and returns the type that follows it, or
    // NAV440_STREAM_FAILED when the stream falls silent or fails. Types of
    // 0x8000 and above come back negative.
    int16_t GetPacketType() {
        if (!synchronizeStream()) return NAV440_STREAM_FAILED;
        char type[2];
        if (_source.ReadN(type, 2) <= 0) return NAV440_STREAM_FAILED;
        return static_cast<int16_t>(bigEndianWord(type));
    }

    // Reads the rest of the packet whose type was just read. The payload goes
    // to response, which must have room for NAV440_MAX_PAYLOAD bytes: the
    // length is a single byte, so nothing sent can reach further. Returns the
    // payload length, NAV440_CRC_MISMATCH (the payload stays in response) or
    // NAV440_STREAM_FAILED; an empty payload counts as a failed read.
    int32_t GetRemainderOfMessage(BigEndian<unsigned short> packetType, char* response) {
        char length;
        if (_source.ReadCH(&length) <= 0) return NAV440_STREAM_FAILED;
        const int32_t payloadLength = static_cast<unsigned char>(length);
        if (_source.ReadN(response, payloadLength) <= 0) return NAV440_STREAM_FAILED;
        char received[NAV440_CRC_SIZE];
        if (_source.ReadN(received, static_cast<int32_t>(NAV440_CRC_SIZE)) <= 0) return NAV440_STREAM_FAILED;

        initializeCRC();
        calculateCRC(static_cast<char>(packetType.bytes()[0]));
        calculateCRC(static_cast<char>(packetType.bytes()[1]));
        calculateCRC(length);
        for (int32_t k = 0; k < payloadLength; ++k) calculateCRC(response[k]);
        return bigEndianWord(received) == _crc ? payloadLength : NAV440_CRC_MISMATCH;
    }

private:
    // True once two 0x55 bytes in a row have been read; a third one is the
    // first byte of the type.
    bool synchronizeStream() {
        int count = 0;
        char byte;
        while (_source.ReadCH(&byte) > 0) {
            count = static_cast<unsigned char>(byte) == NAV440_PREAMBLE_BYTE ? count + 1 : 0;
            if (count > 1) return true;
        }
        return false;
    }

    void initializeCRC() { _crc = NAV440_CRC_SEED; }
    void calculateCRC(char byte) { _crc = NAV440_UpdateCRC(_crc, static_cast<uint8_t>(byte)); }

    static uint16_t bigEndianWord(const char* bytes) {
        const unsigned char* word = reinterpret_cast<const unsigned char*>(bytes);
        return static_cast<uint16_t>(word[0] << 8 | word[1]);
    }

    ByteSource& _source;
    uint16_t _crc;
};

#endif
