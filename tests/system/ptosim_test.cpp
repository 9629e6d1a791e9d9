/*
 * System tests of the device simulator: each test starts a Ptosim, connects a TCP client to
 * PTO_Port on loopback and sends requests through ask. The tests compare what the client received
 * with the replies the simulator reports sending. They also check four behaviours: a wrong request
 * drops the client and is named on standard error, GoDown and ComeBack close and reopen the port,
 * and --withhold-after stops replies after the given count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "Messages.h"
#include "Ptosim.h"
#include "SocketException.h"
#include "TCP_ClientSocket.h"

namespace {

// Sends one request and reads one reply the size of PTO_ControllerDataRep, which must fit the
// 64-byte buffer; a result of zero or less, such as a dropped connection or a timeout, comes back
// as an empty string, which the tests read as "no reply".
std::string ask(TCP_ClientSocket& box, const char* request = PTO_Request) {
    box.Send(request, static_cast<int>(PTO_RequestLength));
    char reply[64];
    const int n = box.RecvAll(reply, sizeof(PTO_ControllerDataRep));
    return n > 0 ? std::string(reply, n) : std::string();
}

bool connects() {
    TCP_ClientSocket box;
    try {
        box.Open("127.0.0.1", PTO_Port);
        return true;
    } catch (const SocketException&) {
        return false;
    }
}

TEST(Ptosim, AnswersEachRequestWithItsReadingsAndAMovingPiston) {
    Ptosim sim;
    TCP_ClientSocket box;
    box.Open("127.0.0.1", PTO_Port);
    box.SetReceiveTimeout(2.0);
    std::string first = ask(box);
    // The pause lets the simulated piston move, so the two readings are expected to differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string second = ask(box);
    ASSERT_EQ(first.size(), 44u);
    ASSERT_EQ(second.size(), 44u);
    EXPECT_EQ(sim.Replies(), (std::vector<std::string>{first, second}));

    PTO_ControllerDataRep a, b;
    // Copied byte for byte, as the string's buffer need not be aligned for the struct.
    std::memcpy(&a, first.data(), 44);
    std::memcpy(&b, second.data(), 44);
    EXPECT_NE(double(Real(a.PistonDistance)), double(Real(b.PistonDistance)));
    EXPECT_LE(std::abs(double(Real(b.PistonDistance))), 8.0);
    EXPECT_EQ(double(Real(a.SeawaterTemperature)), 11.25);
}

TEST(Ptosim, DropsAClientThatSendsSomethingElse) {
    Ptosim sim;
    TCP_ClientSocket box;
    box.Open("127.0.0.1", PTO_Port);
    box.SetReceiveTimeout(2.0);
    EXPECT_EQ(ask(box, "Lwxhn ed fvnov, edb ay cruajb abniy tX"), "");
    EXPECT_TRUE(sim.Replies().empty());
    EXPECT_NE(sim.Child().Stderr().find("ptosim: request 1 is not the request text"), std::string::npos);
}

TEST(Ptosim, GoesOffTheNetworkAndComesBack) {
    Ptosim sim;
    TCP_ClientSocket box;
    box.Open("127.0.0.1", PTO_Port);
    box.SetReceiveTimeout(2.0);
    sim.GoDown();
    // The simulator notices the signal at its own pace (slow under the
    // sanitizers): waited for until the port refuses, not for a fixed time.
    bool gone = false;
    // Up to 250 tries 20 ms apart, about 5 s in all.
    for (int k = 0; k < 250 && !gone; ++k) {
        gone = !connects();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "new connections are refused";
    EXPECT_EQ(ask(box), "") << "the connection drops";
    sim.ComeBack();
    bool back = false;
    for (int k = 0; k < 100 && !back; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        back = connects();
    }
    EXPECT_TRUE(back);
}

TEST(Ptosim, WithholdsRepliesWhenAsked) {
    Ptosim sim({"--withhold-after", "1"});
    TCP_ClientSocket box;
    box.Open("127.0.0.1", PTO_Port);
    // A short timeout makes the withheld second reply show up quickly as an empty string.
    box.SetReceiveTimeout(0.5);
    EXPECT_EQ(ask(box).size(), 44u);
    EXPECT_EQ(ask(box), "");
    EXPECT_EQ(sim.Replies().size(), 1u);
}

}  // namespace
