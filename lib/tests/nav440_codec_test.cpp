/*
 * Checks the NAV440 packet codec: a table pins the CRC of known byte strings, a byte-at-a-time run
 * must match the whole-buffer value, and built packets are compared with a hand-written ping and
 * with the framing rules for a 42-byte and a maximum-length payload.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Messages.h"
#include "NAV440_Codec.h"

namespace {

struct CrcCase {
    const char* name;
    std::string bytes;
    uint16_t crc;
};

// Lets gtest name a failing case by its label rather than dumping its raw bytes.
void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }

class NAV440_CrcVectors : public testing::TestWithParam<CrcCase> {};

TEST_P(NAV440_CrcVectors, MatchTheCatalogue) {
    const std::string& bytes = GetParam().bytes;
    EXPECT_EQ(NAV440_CRC(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), GetParam().crc);
}

// The length-3 string constructor keeps the trailing zero length byte, which a plain literal would
// drop, and the lambda turns each label into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Table, NAV440_CrcVectors,
                         testing::Values(CrcCase{"Empty", "", 0x1D0F},
                                         CrcCase{"CheckString", "123456789", 0xE5CC},
                                         CrcCase{"PingHeader", std::string("PK\0", 3), 0x9EF4}),
                         [](const testing::TestParamInfo<CrcCase>& info) { return info.param.name; });

TEST(NAV440_Codec, TheCrcRunsByteByByte) {
    uint16_t crc = NAV440_CRC_SEED;
    for (char c : std::string("123456789")) crc = NAV440_UpdateCRC(crc, static_cast<uint8_t>(c));
    EXPECT_EQ(crc, 0xE5CC);
}

TEST(NAV440_Codec, BuildsThePingPacket) {
    const std::vector<uint8_t> expected = {0x55, 0x55, 0x50, 0x4B, 0x00, 0x9E, 0xF4};
    EXPECT_EQ(NAV440_BuildPacket(Ping, nullptr, 0), expected);
}

TEST(NAV440_Codec, FramesAPayloadWithTypeLengthAndCrc) {
    for (size_t length : {size_t{42}, NAV440_MAX_PAYLOAD}) {
        std::vector<uint8_t> payload(length);
        for (size_t k = 0; k < length; ++k) payload[k] = static_cast<uint8_t>(k * 7 + 1);
        const std::vector<uint8_t> packet =
            NAV440_BuildPacket(NavigationData1, payload.data(), static_cast<uint8_t>(length));

        ASSERT_EQ(packet.size(), NAV440_HEADER_SIZE + length + NAV440_CRC_SIZE);
        EXPECT_EQ(packet[0], 0x55);
        EXPECT_EQ(packet[1], 0x55);
        EXPECT_EQ(packet[2], 'N');
        EXPECT_EQ(packet[3], '1');
        EXPECT_EQ(packet[4], length);
        EXPECT_EQ(std::memcmp(packet.data() + NAV440_HEADER_SIZE, payload.data(), length), 0);
        // The CRC covers type, length and payload but not the two 0x55 bytes, and is stored high
        // byte first.
        const uint16_t crc = NAV440_CRC(packet.data() + 2, length + 3);
        EXPECT_EQ(packet[packet.size() - 2], crc >> 8);
        EXPECT_EQ(packet[packet.size() - 1], crc & 0xFF);
    }
    // 262 is the 5 header bytes seen in the ping packet, 255 payload bytes (the most a length byte
    // holds) and 2 CRC bytes.
    EXPECT_EQ(NAV440_MAX_PACKET, 262u);
}

}  // namespace
