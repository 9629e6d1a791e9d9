/*
 * Computes the NAV440 CRC one byte at a time and builds outgoing packets, so the builder and the
 * packet reader share one CRC routine.
 */
#include "NAV440_Codec.h"

#include "Endian.h"

namespace {

const uint16_t CRC_POLYNOMIAL = 0x1021;

}  // namespace

uint16_t NAV440_UpdateCRC(uint16_t crc, uint8_t byte) {
    // The byte enters the high half; each of the eight shifts then folds in the polynomial when a
    // 1 leaves the top bit, most significant bit first.
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ CRC_POLYNOMIAL) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

uint16_t NAV440_CRC(const uint8_t* bytes, size_t count) {
    uint16_t crc = NAV440_CRC_SEED;
    for (size_t k = 0; k < count; ++k) crc = NAV440_UpdateCRC(crc, bytes[k]);
    return crc;
}

std::vector<uint8_t> NAV440_BuildPacket(uint16_t type, const void* payload, uint8_t length) {
    const BigEndian<uint16_t> typeBytes(type);
    std::vector<uint8_t> packet = {NAV440_PREAMBLE_BYTE, NAV440_PREAMBLE_BYTE, typeBytes.bytes()[0],
                                   typeBytes.bytes()[1], length};
    const uint8_t* body = static_cast<const uint8_t*>(payload);
    packet.insert(packet.end(), body, body + length);
    // The CRC starts after the two preamble bytes. A 4-byte payload gives 5 header bytes, 4
    // payload bytes and 2 CRC bytes, 11 in all; type 0x504B goes out as 0x50 then 0x4B.
    const BigEndian<uint16_t> crc(NAV440_CRC(packet.data() + 2, packet.size() - 2));
    packet.insert(packet.end(), crc.bytes(), crc.bytes() + NAV440_CRC_SIZE);
    return packet;
}
