// The NAV440 packet reader on arbitrary input: it must never write past the
// 255-byte payload buffer, must end, and every packet it accepts must be one
// that the input really framed. Then the same input as type and payload must
// come back whole through the framing and the reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Endian.h"
#include "MemoryByteSource.h"
#include "Messages.h"
#include "NAV440_Codec.h"
#include "NAV440_PacketReader.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// An accepted packet sits just before the reader's position: preamble,
// type, length byte, payload and a CRC that matches them.
void checkAccepted(const uint8_t* data, size_t end, int16_t type, const char* payload, int32_t length) {
    const size_t size = static_cast<size_t>(length);
    check(end >= NAV440_HEADER_SIZE + size + NAV440_CRC_SIZE);
    const uint8_t* packet = data + end - (NAV440_HEADER_SIZE + size + NAV440_CRC_SIZE);
    const uint16_t typeBits = static_cast<uint16_t>(type);
    check(packet[0] == NAV440_PREAMBLE_BYTE && packet[1] == NAV440_PREAMBLE_BYTE);
    check(packet[2] == (typeBits >> 8) && packet[3] == (typeBits & 0xFF) && packet[4] == size);
    check(std::memcmp(packet + NAV440_HEADER_SIZE, payload, size) == 0);
    const uint16_t crc = NAV440_CRC(packet + 2, 3 + size);
    check(data[end - 2] == (crc >> 8) && data[end - 1] == (crc & 0xFF));
}

void readStream(const uint8_t* data, size_t size) {
    MemoryByteSource source(data, size);
    NAV440_PacketReader<MemoryByteSource> reader(source);
    // Exactly the size the reader is promised, on the heap so that the
    // address sanitizer catches one byte more.
    std::unique_ptr<char[]> response(new char[NAV440_MAX_PAYLOAD]);
    while (!source.Exhausted()) {
        const int16_t type = reader.GetPacketType();
        // The logger reads on after NavigationData1 only and searches on after
        // anything else; other callers may read every packet. A bit of the
        // type picks one way or the other, so both are explored.
        if (type != NavigationData1 && (type & 0x0100) != 0) continue;
        const int32_t result = reader.GetRemainderOfMessage(BigEndian<unsigned short>(type), response.get());
        check(result == NAV440_STREAM_FAILED || result == NAV440_CRC_MISMATCH ||
              (result >= 1 && result <= static_cast<int32_t>(NAV440_MAX_PAYLOAD)));
        if (result > 0) checkAccepted(data, source.Position(), type, response.get(), result);
    }
}

void roundTrip(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const uint16_t type = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const size_t length = size - 2 < NAV440_MAX_PAYLOAD ? size - 2 : NAV440_MAX_PAYLOAD;
    const std::vector<uint8_t> packet = NAV440_BuildPacket(type, data + 2, static_cast<uint8_t>(length));

    MemoryByteSource source(packet.data(), packet.size());
    NAV440_PacketReader<MemoryByteSource> reader(source);
    std::unique_ptr<char[]> response(new char[NAV440_MAX_PAYLOAD]);
    check(reader.GetPacketType() == static_cast<int16_t>(type));
    const int32_t result = reader.GetRemainderOfMessage(BigEndian<unsigned short>(type), response.get());
    if (length == 0) {
        check(result == NAV440_STREAM_FAILED);
    } else {
        check(result == static_cast<int32_t>(length) && std::memcmp(response.get(), data + 2, length) == 0);
    }
    check(source.Exhausted() == (length > 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readStream(data, size);
    roundTrip(data, size);
    return 0;
}
