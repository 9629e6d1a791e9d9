#ifndef LOGGER_NAV440_CODEC_H
#define LOGGER_NAV440_CODEC_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Framing of the NAV440 serial protocol, shared by the driver, the simulator
// and the fuzz targets:
//
//   55 55 | type (2 bytes, first character high) | L | L payload bytes | CRC (2 bytes, big-endian)
//
// The CRC covers type, length and payload: CRC-16 with polynomial 0x1021,
// seed 0x1D0F, most significant bit first, no reflection, no final XOR.

const uint8_t NAV440_PREAMBLE_BYTE = 0x55;
const size_t NAV440_HEADER_SIZE = 5;  // preamble, type, length
const size_t NAV440_CRC_SIZE = 2;
// The length is one byte, so this is the most a packet can carry.
const size_t NAV440_MAX_PAYLOAD = 255;
const size_t NAV440_MAX_PACKET = NAV440_HEADER_SIZE + NAV440_MAX_PAYLOAD + NAV440_CRC_SIZE;
const uint16_t NAV440_CRC_SEED = 0x1D0F;

// Results of the packet reader besides a payload length.
const int32_t NAV440_CRC_MISMATCH = -1;
const int32_t NAV440_STREAM_FAILED = -2;

// One byte into the running CRC.
uint16_t NAV440_UpdateCRC(uint16_t crc, uint8_t byte);
// The CRC of a block, from the seed.
uint16_t NAV440_CRC(const uint8_t* bytes, size_t count);
// A whole packet: preamble, type, length, payload and its CRC.
std::vector<uint8_t> NAV440_BuildPacket(uint16_t type, const void* payload, uint8_t length);

#endif
