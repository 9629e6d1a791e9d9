/*
 * Checks the navsim simulator, run as a child process, against the NAV440 driver that reads
 * navigation packets from the link path navsim creates. readUntilTheUnitStops reads through the
 * driver and tallies each packet outcome, and the tests compare those tallies and payloads with
 * what navsim reports on stdout and records. Further tests check that a seed fixes the payload
 * stream, that SIGINT or SIGTERM ends navsim with status 0 and removes its link, and that an
 * existing file at the link path is refused and left unchanged.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Messages.h"
#include "NAV440.h"
#include "NAV440_Codec.h"
#include "Navsim.h"
#include "TempDir.h"

namespace {

// What a reader that wants only navigation packets makes of a stream.
struct ReadResult {
    // Kept in arrival order, so a comparison with the recorded payloads checks both count and
    // order.
    std::vector<std::string> accepted;
    int badCrc = 0;
    int empty = 0;
    int otherTypes = 0;
    int silences = 0;  // searches that met a second of silence while the unit ran
};

// Reading stops only when a search times out with the child already exited, or after 60 seconds; a
// timeout while navsim still runs is counted as a silence and reading continues.
ReadResult readUntilTheUnitStops(Navsim& sim) {
    NAV440 nav(sim.LinkPath().c_str());
    nav.Initialize();
    ReadResult result;
    char response[NAV440_MAX_PAYLOAD];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const int16_t type = nav.GetPacketType();
        if (type == -2) {
            if (!sim.Child().Running()) break;
            ++result.silences;
        } else if (type != NavigationData1) {
            ++result.otherTypes;
        } else {
            // The branches below treat a full N1_Rep length as an intact payload, -1 as a CRC
            // failure and -2 as an empty packet; any other length fails the test.
            const int32_t length = nav.GetRemainderOfMessage(BigEndian<unsigned short>(type), response);
            if (length == static_cast<int32_t>(sizeof(N1_Rep))) {
                result.accepted.emplace_back(response, length);
            } else if (length == -1) {
                ++result.badCrc;
            } else if (length == -2) {
                ++result.empty;
            } else {
                ADD_FAILURE() << "unexpected payload length " << length;
            }
        }
    }
    nav.Close();
    return result;
}

// Of 600 packets, every 7th gets a bad CRC (600/7 gives 85), every 11th is empty (54) and every
// 5th is another type (120). A pause every 250 packets gives 2 pauses, each 1500 ms long, which is
// more than the one-second search.
TEST(Navsim, TheDriverGetsBackEveryIntactPayloadInOrderAndRejectsEveryDamagedPacket) {
    // The delay lets the reader open the line before the first packet.
    Navsim sim({"--rate", "1000", "--count", "600", "--seed", "7", "--delay-ms", "1000", "--bad-crc-every", "7",
                "--noise-every", "3", "--other-every", "5", "--empty-every", "11", "--pause-every", "250",
                "--pause-ms", "1500"});
    const ReadResult read = readUntilTheUnitStops(sim);

    // Waiting first makes sure navsim's closing summary is complete in stdout before it is
    // searched.
    ASSERT_EQ(sim.Child().Wait(10), 0) << sim.Child().Stderr();
    EXPECT_NE(sim.Child().Stdout().find("navsim: sent 515 NavigationData1, 85 with a wrong CRC, 54 empty, "
                                        "120 of other types, "),
              std::string::npos)
        << sim.Child().Stdout();
    EXPECT_NE(sim.Child().Stdout().find("2 pauses; dropped 0\n"), std::string::npos) << sim.Child().Stdout();

    const std::vector<std::string> sent = sim.RecordedPayloads();
    EXPECT_EQ(sent.size(), 515u);
    EXPECT_TRUE(read.accepted == sent) << read.accepted.size() << " payloads read";
    EXPECT_EQ(read.badCrc, 85);
    EXPECT_EQ(read.empty, 54);
    EXPECT_EQ(read.otherTypes, 120);
    EXPECT_GE(read.silences, 2);
}

// The payload needs at least sizeof(N1_Rep) bytes, because the copy reads that many without a
// check.
N1_Rep decoded(const std::string& payload) {
    N1_Rep n;
    std::memcpy(&n, payload.data(), sizeof n);
    return n;
}

TEST(Navsim, TheSameSeedGivesTheSamePlausibleChangingPayloads) {
    const std::vector<std::string> common = {"--rate", "1000", "--count", "50", "--bad-crc-every", "4"};
    std::vector<std::string> seed3 = common, seed4 = common;
    seed3.insert(seed3.end(), {"--seed", "3"});
    seed4.insert(seed4.end(), {"--seed", "4"});
    Navsim first(seed3), again(seed3), other(seed4);
    ASSERT_EQ(first.Child().Wait(10), 0);
    ASSERT_EQ(again.Child().Wait(10), 0);
    ASSERT_EQ(other.Child().Wait(10), 0);

    const std::vector<std::string> payloads = first.RecordedPayloads();
    // Of 50 packets, every 4th is damaged (50/4 gives 12), which leaves 38 recorded payloads.
    ASSERT_EQ(payloads.size(), 38u);
    EXPECT_TRUE(payloads == again.RecordedPayloads());
    EXPECT_FALSE(payloads == other.RecordedPayloads());

    for (size_t k = 1; k < payloads.size(); ++k) {
        const N1_Rep before = decoded(payloads[k - 1]), now = decoded(payloads[k]);
        // Packets 4, 8, ... went out damaged, so the week time may skip one.
        const unsigned int step = static_cast<unsigned int>(now.timeITOW) - before.timeITOW;
        EXPECT_TRUE(step == 1 || step == 2) << "time of week step " << step;
        // About -1 g on the vertical axis of a floating unit, in counts of 20/65536 g.
        EXPECT_LT(static_cast<short>(now.zAccel), -1600);
        // A value of -1 g is 65536/20, about -3277 counts, so these bounds allow about -0.49 g to
        // -1.5 g.
        EXPECT_GT(static_cast<short>(now.zAccel), -4900);
    }
    EXPECT_NE(static_cast<short>(decoded(payloads.front()).rollAngle),
              static_cast<short>(decoded(payloads.back()).rollAngle));
}

class NavsimStops : public testing::TestWithParam<int> {};

// The link must exist as a symlink before the signal and be gone after navsim exits with status 0.
TEST_P(NavsimStops, CleanlyOnTheSignalAndRemovesItsLink) {
    Navsim sim({});
    struct stat link;
    ASSERT_EQ(lstat(sim.LinkPath().c_str(), &link), 0);
    ASSERT_TRUE(S_ISLNK(link.st_mode));
    sim.Child().Signal(GetParam());
    EXPECT_EQ(sim.Child().Wait(10), 0);
    EXPECT_NE(lstat(sim.LinkPath().c_str(), &link), 0);
    EXPECT_NE(sim.Child().Stdout().find("navsim: sent "), std::string::npos);
}

// Each test instance is named with its signal's description from strsignal.
INSTANTIATE_TEST_SUITE_P(Signals, NavsimStops, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) { return std::string(strsignal(info.param)); });

TEST(Navsim, LeavesAnExistingFileAtTheLinkPathAlone) {
    TempDir dir;
    const std::string path = dir / "taken";
    std::ofstream(path) << "keep";
    std::string err;
    // Navsim must exit with status 1 and must not replace the file, which still holds "keep"
    // afterwards.
    EXPECT_EQ(Process::Run({Navsim::Binary(), "--count", "1", path}, 10, nullptr, &err), 1);
    EXPECT_NE(err.find("navsim: cannot create the link " + path + ": File exists"), std::string::npos) << err;
    std::string content;
    std::ifstream(path) >> content;
    EXPECT_EQ(content, "keep");
}

}  // namespace
