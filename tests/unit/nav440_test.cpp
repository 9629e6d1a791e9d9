/*
 * Tests the NAV440 serial driver against a pseudo-terminal whose master end plays the unit.
 * Packets built with the codec are written to the master end and read back through the driver.
 * GetPacketType finds two 0x55 preamble bytes and returns the 16-bit type after them as an int16.
 * GetRemainderOfMessage, called next with the type expected, reads the rest of the packet and
 * copies the payload into the caller's buffer. It returns the payload length, −1 when the CRC
 * disagrees, and −2 for a zero length or silence.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Messages.h"
#include "NAV440.h"
#include "NAV440_Codec.h"
#include "PseudoTerminal.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Payload byte k is 3k + 0x20 mod 256. 0x55 appears only at k = 103 and never twice in a row, so
// no payload here can pass for a preamble.
Bytes payloadOf(size_t length) {
    Bytes payload(length);
    for (size_t k = 0; k < length; ++k) payload[k] = static_cast<uint8_t>(3 * k + 0x20);
    return payload;
}

Bytes navigationPacket(const Bytes& payload) {
    // The length is cast to one byte, so a payload over 255 would wrap.
    return NAV440_BuildPacket(NavigationData1, payload.data(), static_cast<uint8_t>(payload.size()));
}

// The driver on the slave of a pseudo-terminal; the test plays the unit on
// the master end.
class NAV440_Test : public testing::Test {
protected:
    void SetUp() override { nav.Initialize(); }

    void unitSends(const Bytes& bytes) {
        ASSERT_EQ(write(pty.Master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The expected type is passed as BigEndian; response receives the payload.
    int32_t remainder(uint16_t type) { return nav.GetRemainderOfMessage(BigEndian<unsigned short>(type), response); }

    // pty is declared before nav, so it already exists when nav's initialiser asks it for the
    // slave path.
    PseudoTerminal pty;
    NAV440 nav{pty.SlavePath().c_str()};
    // Sized for the largest payload, the 255 bytes the largest-payload test reads.
    char response[NAV440_MAX_PAYLOAD];
};

struct SyncCase {
    const char* name;
    Bytes stream;
    int16_t type;
};

// Gives each parameterised case its name in failure messages.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class NAV440_Synchronisation : public NAV440_Test, public testing::WithParamInterface<SyncCase> {};

TEST_P(NAV440_Synchronisation, FindsTheTypeAfterTwoPreambleBytes) {
    unitSends(GetParam().stream);
    EXPECT_EQ(nav.GetPacketType(), GetParam().type);
}

// The cases cover four things. A 0x55 followed by anything but 0x55 restarts the search. With
// three 0x55 in a row, the third is the type's first byte. Bytes before the preamble are skipped.
// A type above 0x7FFF comes back as a negative int16.
INSTANTIATE_TEST_SUITE_P(
    Table, NAV440_Synchronisation,
    testing::Values(SyncCase{"LonePreambleByteIsForgotten", {0x55, 0x41, 0x55, 0x55, 0x4E, 0x31}, NavigationData1},
                    SyncCase{"ThirdPreambleByteStartsTheType", {0x55, 0x55, 0x55, 0x4E}, 0x554E},
                    SyncCase{"NoiseBeforeThePreamble", {0x00, 0xFF, 0x12, 0x55, 0x55, 0x50, 0x4B}, Ping},
                    SyncCase{"HighTypeComesBackNegative", {0x55, 0x55, 0x80, 0x01}, static_cast<int16_t>(0x8001)}),
    [](const testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

TEST_F(NAV440_Test, ReadsConsecutiveNavigationPackets) {
    // sizeof(N1_Rep) is 42, the length the first read must report.
    const Bytes first = payloadOf(sizeof(N1_Rep)), second = payloadOf(7);
    Bytes stream = navigationPacket(first);
    const Bytes next = navigationPacket(second);
    stream.insert(stream.end(), next.begin(), next.end());
    unitSends(stream);

    ASSERT_EQ(nav.GetPacketType(), NavigationData1);
    ASSERT_EQ(remainder(NavigationData1), 42);
    EXPECT_EQ(Bytes(response, response + 42), first);
    // The second packet starts right after the first one's last byte, with nothing between.
    ASSERT_EQ(nav.GetPacketType(), NavigationData1);
    ASSERT_EQ(remainder(NavigationData1), 7);
    EXPECT_EQ(Bytes(response, response + 7), second);
}

TEST_F(NAV440_Test, AWrongCrcGivesMinusOneWithThePayloadCopied) {
    const Bytes payload = payloadOf(42);
    Bytes packet = navigationPacket(payload);
    // Flipping the last byte spoils only the CRC, and the payload must still be copied whole.
    packet.back() ^= 0x01;
    unitSends(packet);

    ASSERT_EQ(nav.GetPacketType(), NavigationData1);
    EXPECT_EQ(remainder(NavigationData1), -1);
    EXPECT_EQ(Bytes(response, response + 42), payload);
}

TEST_F(NAV440_Test, TheCrcCoversThePacketType) {
    unitSends(NAV440_BuildPacket(NavigationData0, payloadOf(10).data(), 10));
    ASSERT_EQ(nav.GetPacketType(), NavigationData0);
    // The payload and CRC are those of a NavigationData0 packet, so reading it as NavigationData1
    // fails only because the type is in the CRC.
    EXPECT_EQ(remainder(NavigationData1), -1);
}

TEST_F(NAV440_Test, ALengthOfZeroGivesMinusTwo) {
    unitSends(NAV440_BuildPacket(NavigationData1, nullptr, 0));
    ASSERT_EQ(nav.GetPacketType(), NavigationData1);
    EXPECT_EQ(remainder(NavigationData1), -2);
}

TEST_F(NAV440_Test, SilenceInsideThePayloadGivesMinusTwo) {
    const Bytes packet = navigationPacket(payloadOf(42));
    // The first 25 bytes stop partway through the 42-byte payload, and the silence after them
    // gives −2.
    unitSends(Bytes(packet.begin(), packet.begin() + 25));
    ASSERT_EQ(nav.GetPacketType(), NavigationData1);
    EXPECT_EQ(remainder(NavigationData1), -2);
}

TEST_F(NAV440_Test, SilenceBeforeOrInsideTheTypeGivesMinusTwo) {
    EXPECT_EQ(nav.GetPacketType(), -2);
    // Only one type byte follows the preamble before the silence.
    unitSends({0x55, 0x55, 0x4E});
    EXPECT_EQ(nav.GetPacketType(), -2);
}

TEST_F(NAV440_Test, TheLargestPayloadFillsExactlyTheBufferGiven) {
    const Bytes payload = payloadOf(NAV440_MAX_PAYLOAD);
    unitSends(navigationPacket(payload));
    // On the heap, so the address sanitizer sees a byte written past it.
    std::unique_ptr<char[]> exact(new char[NAV440_MAX_PAYLOAD]);
    ASSERT_EQ(nav.GetPacketType(), NavigationData1);
    // 255 is the largest length one byte can hold, and the read fills the buffer without writing
    // beyond it.
    ASSERT_EQ(nav.GetRemainderOfMessage(BigEndian<unsigned short>(NavigationData1), exact.get()), 255);
    EXPECT_EQ(Bytes(exact.get(), exact.get() + NAV440_MAX_PAYLOAD), payload);
}

TEST_F(NAV440_Test, AnUnwantedPacketIsSkippedByTheNextSearch) {
    Bytes stream = NAV440_BuildPacket(ScaledSensor0, payloadOf(30).data(), 30);
    const Bytes wanted = navigationPacket(payloadOf(42));
    stream.insert(stream.end(), wanted.begin(), wanted.end());
    unitSends(stream);

    // The first search returns ScaledSensor0 without reading its payload. The next search must
    // pass over those 30 bytes and the CRC to the next preamble.
    EXPECT_EQ(nav.GetPacketType(), ScaledSensor0);
    ASSERT_EQ(nav.GetPacketType(), NavigationData1);
    EXPECT_EQ(remainder(NavigationData1), 42);
}

// The unit's bytes reach the driver in whatever pieces the line delivers.
// Each piece is sent only once the driver has taken everything before it,
// so every read of the driver ends exactly at a cut. The second packet's
// payload is longer than the port's buffer, so both ways of reading a
// payload are cut as well.
TEST_F(NAV440_Test, PacketsCutAnywhereOverReadsComeOutWhole) {
    const Bytes first = payloadOf(sizeof(N1_Rep)), second = payloadOf(100);
    Bytes stream = navigationPacket(first);
    const Bytes next = navigationPacket(second);
    stream.insert(stream.end(), next.begin(), next.end());

    // There is one case per single cut position, then one case cutting between every pair of
    // bytes.
    std::vector<std::vector<size_t>> cutSets;
    for (size_t at = 1; at < stream.size(); ++at) cutSets.push_back({at});
    std::vector<size_t> everyByte;
    for (size_t at = 1; at < stream.size(); ++at) everyByte.push_back(at);
    cutSets.push_back(everyByte);

    for (const std::vector<size_t>& cuts : cutSets) {
        SCOPED_TRACE("cut at " + std::to_string(cuts.front()) + (cuts.size() > 1 ? " and every byte after" : ""));
        std::thread unit([&] {
            size_t from = 0;
            // Piece k runs from the previous cut to cuts[k], and k == cuts.size() sends the rest.
            for (size_t k = 0; k <= cuts.size(); ++k) {
                const size_t to = k < cuts.size() ? cuts[k] : stream.size();
                // Waits up to 10000 × 200 µs = 2 s for the driver to take everything sent so far.
                for (int wait = 0; wait < 10000 && pty.Unread() > 0; ++wait)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                EXPECT_EQ(write(pty.Master(), stream.data() + from, to - from), static_cast<ssize_t>(to - from));
                from = to;
            }
        });
        // The reads run on this thread while the unit thread writes the pieces.
        EXPECT_EQ(nav.GetPacketType(), NavigationData1);
        EXPECT_EQ(remainder(NavigationData1), 42);
        EXPECT_EQ(Bytes(response, response + 42), first);
        EXPECT_EQ(nav.GetPacketType(), NavigationData1);
        EXPECT_EQ(remainder(NavigationData1), 100);
        EXPECT_EQ(Bytes(response, response + 100), second);
        // Joined before the next case, so only one writer uses the master end at a time.
        unit.join();
        // Stopping at the first failing cut keeps one failure from repeating for every later case.
        if (HasFailure()) break;
    }
}

TEST(NAV440, PingRequestIsAWellFormedPingPacket) {
    // The fixed ping request must equal a Ping packet built with no payload.
    EXPECT_EQ(Bytes(NAV440::pingRequest, NAV440::pingRequest + sizeof NAV440::pingRequest),
              NAV440_BuildPacket(Ping, nullptr, 0));
}

TEST(NAV440DeathTest, AnUnreachableUnitEndsTheProcess) {
    NAV440 nav("/nonexistent/ttyNAV440");
    // With the path not there, Initialize prints exactly these two lines and exits with code 1;
    // the anchors forbid any other output.
    EXPECT_EXIT(nav.Initialize(), testing::ExitedWithCode(1),
                "^Can't initialize the NAV440 AHRS serial port\nTerminating the logger\n$");
}

}  // namespace
