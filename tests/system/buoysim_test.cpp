/*
 * Checks the buoy simulator running as a separate process. LoggerSide reaches its NAV440 link, UE9
 * and PTO box through the same classes the logger uses. The first test compares the heave
 * velocity, generator voltage and load current those devices report against a single piston
 * motion. Other tests take the PTO box off the network and back with signals, and check how the
 * simulator stops and what it prints when it cannot start. The simulated sea runs on the wall
 * clock, so comparisons count agreeing samples instead of demanding that all agree.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "BuoyParameters.h"
#include "Buoysim.h"
#include "Messages.h"
#include "NAV440.h"
#include "NAV440_Codec.h"
#include "NAV440_Units.h"
#include "Process.h"
#include "SocketException.h"
#include "TCP_ClientSocket.h"
#include "TcpListener.h"
#include "hotel_scaling.h"
#include "labjack.h"

namespace {

using Clock = std::chrono::steady_clock;

// The three devices as the logger reaches them.
class LoggerSide {
public:
    // _navLink is declared before _nav, so the string is built when _nav takes its c_str(). The
    // PTO socket waits up to 2 s for each reply.
    explicit LoggerSide(const std::string& navLink) : _navLink(navLink), _nav(_navLink.c_str()) {
        _ue9.Open("127.0.0.1");
        _ue9.ConnectToLabjack();
        _pto.Open("127.0.0.1", PTO_Port);
        _pto.SetReceiveTimeout(2.0);
        _nav.Initialize();
    }
    ~LoggerSide() { _nav.Close(); }

    // Drops what the line holds, as a reader that fell behind would.
    void FlushNavigation() {
        // Flushes the line's input queue, which every descriptor open on it shares, _nav's
        // included. The next read therefore starts from newer data.
        const int fd = open(_navLink.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        tcflush(fd, TCIFLUSH);
        close(fd);
    }

    void SetLoad(bool ptoPower, uint32_t duty) { _ue9.PWM(ptoPower, true, true, false, false, duty); }

    struct Hotel {
        double rectifiedVoltage, rectifiedCurrent;
    };
    Hotel ReadHotel() {
        double ain[6];
        // Only ain[3] and ain[4], the rectified voltage and current, are scaled; the other four
        // readings are dropped.
        _ue9.Update(ain[0], ain[1], ain[2], ain[3], ain[4], ain[5]);
        return {ScaleRectifiedVoltage(ain[3]), ScaleRectifiedCurrent(ain[4])};
    }

    // Piston position in inches.
    double ReadPiston() {
        // Sends one request per reading; the reply is one whole PTO_ControllerDataRep, whose
        // PistonDistance goes through Real.
        _pto.Send(PTO_Request, static_cast<int>(PTO_RequestLength));
        PTO_ControllerDataRep reply;
        EXPECT_EQ(_pto.RecvAll(reinterpret_cast<char*>(&reply), sizeof reply), static_cast<int>(sizeof reply));
        return double(Real(reply.PistonDistance));
    }

    N1_Rep ReadNavigation() {
        char payload[NAV440_MAX_PAYLOAD];
        // Skips packets of other types and NavigationData1 payloads of the wrong length. A -2
        // means nothing arrived; the failure is recorded and an empty N1_Rep is returned.
        for (;;) {
            const int16_t type = _nav.GetPacketType();
            EXPECT_NE(type, -2) << "the unit went silent";
            if (type == -2) return N1_Rep();
            if (type != NavigationData1) continue;
            const int32_t length = _nav.GetRemainderOfMessage(BigEndian<unsigned short>(type), payload);
            if (length != static_cast<int32_t>(sizeof(N1_Rep))) continue;
            N1_Rep n;
            std::memcpy(static_cast<void*>(&n), payload, sizeof n);
            return n;
        }
    }

private:
    Labjack _ue9;
    TCP_ClientSocket _pto;
    std::string _navLink;
    NAV440 _nav;
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const BuoyParameters Parameters;

TEST(Buoysim, TheThreeDevicesReportOneBuoy) {
    Buoysim sim({"--sea", "regular", "--height", "1.0", "--period", "8", "--ramp", "0", "--status-every", "1"});
    LoggerSide logger(sim.LinkPath());

    // Each device reports what the piston's mean speed over 0.2 s shows:
    // the NAV440 the heave velocity, and without load the UE9 the
    // generator's EMF as rectified voltage. They are read in the middle of
    // that time, the NAV440 from a fresh packet (the line's backlog is
    // dropped first). The model runs on the wall clock, and a machine busy
    // enough to hold it up for a moment spoils a comparison now and then.
    logger.SetLoad(false, 191);
    int agreeing = 0, moving = 0;
    std::string samples;
    for (int k = 0; k < 10; ++k) {
        const double before = logger.ReadPiston();
        const Clock::time_point start = Clock::now();
        // The 90 ms sleep puts the hotel and NAV440 reads near the middle of the 200 ms window the
        // two piston reads span.
        std::this_thread::sleep_for(std::chrono::milliseconds(90));
        const LoggerSide::Hotel hotel = logger.ReadHotel();
        logger.FlushNavigation();
        logger.ReadNavigation();  // perhaps the rest of a packet cut by the flush
        // The velocity count is a signed 16-bit value. down is negated below so it can be compared
        // with the piston's upward speed.
        const double down = short(logger.ReadNavigation().downVelocity) *
                            NavigationUnits::MetresPerSecondPerVelocityCount;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(200));
        const double after = logger.ReadPiston();
        // The elapsed time is measured rather than taken as 200 ms, so a late second read does not
        // skew the speed.
        const double up = (after - before) / InchesPerMetre / secondsSince(start);
        samples += "piston " + std::to_string(up) + " m/s, NAV440 " + std::to_string(-down) + " m/s, " +
                   std::to_string(hotel.rectifiedVoltage) + " V, " + std::to_string(hotel.rectifiedCurrent) + " A\n";
        // A sample agrees when the NAV440 is within 0.04 m/s of the piston, the voltage is within
        // 16 V of the generator constant times the speed, and the current is near zero. At least 8
        // of 10 must agree, and at least 3 must move faster than 0.1 m/s so that a still sea
        // cannot pass.
        if (std::fabs(-down - up) < 0.04 &&
            std::fabs(hotel.rectifiedVoltage - Parameters.GeneratorConstant * std::fabs(up)) < 16.0 &&
            std::fabs(hotel.rectifiedCurrent) < 0.01)
            ++agreeing;
        if (std::fabs(up) > 0.1) ++moving;
    }
    EXPECT_GE(agreeing, 8) << samples;
    EXPECT_GE(moving, 3) << samples;

    // With the PTO on, the load draws what the duty value asks for: 10 A at 128.
    logger.SetLoad(true, 128);
    int loaded = 0;
    std::string currents;
    // Allows up to 10 s to collect ten readings within 0.05 A of 10 A. Readings under 60 V are
    // skipped without the 50 ms sleep, so low-voltage moments are polled back to back.
    for (const Clock::time_point start = Clock::now(); secondsSince(start) < 10 && loaded < 10;) {
        const LoggerSide::Hotel hotel = logger.ReadHotel();
        if (hotel.rectifiedVoltage < 60) continue;
        if (std::fabs(hotel.rectifiedCurrent - 10.0) < 0.05) ++loaded;
        currents += std::to_string(hotel.rectifiedCurrent) + " A at " + std::to_string(hotel.rectifiedVoltage) + " V\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(loaded, 10) << currents;

    EXPECT_TRUE(sim.Child().WaitForOutput("duty 128, PTO power on", 5)) << "in the status line";
    // SIGTERM must end the process with status 0 within 20 s, remove the link and leave stderr
    // empty.
    sim.Child().Signal(SIGTERM);
    EXPECT_EQ(sim.Child().Wait(20), 0) << sim.Child().Stderr();
    EXPECT_NE(access(sim.LinkPath().c_str(), F_OK), 0) << "the link is removed";
    const std::string out = sim.Child().Stdout();
    EXPECT_NE(out.find("sea regular H=1.00 m T=8.0 s, piston amplitude "), std::string::npos) << out;
    EXPECT_NE(out.find("buoysim: stopped after "), std::string::npos) << out;
    EXPECT_EQ(sim.Child().Stderr(), "");
}

// Any socket error counts as no answer. The result is true only when a full reply arrives within 2
// s.
bool ptoBoxAnswers() {
    try {
        TCP_ClientSocket box;
        box.Open("127.0.0.1", PTO_Port);
        box.SetReceiveTimeout(2.0);
        box.Send(PTO_Request, static_cast<int>(PTO_RequestLength));
        char reply[sizeof(PTO_ControllerDataRep)];
        return box.RecvAll(reply, sizeof reply) == static_cast<int>(sizeof reply);
    } catch (const SocketException&) {
        return false;
    }
}

// Polls every 50 ms for up to 5 s. A lambda that captures nothing converts to this function
// pointer.
bool eventually(bool (*condition)()) {
    for (const Clock::time_point start = Clock::now(); secondsSince(start) < 5;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(Buoysim, ThePtoBoxGoesOffTheNetworkAndComesBackOnSignals) {
    Buoysim sim({"--status-every", "0"});
    EXPECT_TRUE(ptoBoxAnswers());
    // SIGUSR1 takes the box off the network, SIGUSR2 brings it back, and SIGINT must end the
    // process with status 0.
    sim.Child().Signal(SIGUSR1);
    EXPECT_TRUE(eventually([] { return !ptoBoxAnswers(); }));
    sim.Child().Signal(SIGUSR2);
    EXPECT_TRUE(eventually(ptoBoxAnswers));
    sim.Child().Signal(SIGINT);
    EXPECT_EQ(sim.Child().Wait(20), 0) << sim.Child().Stderr();
}

TEST(Buoysim, StopsByItselfAfterItsDuration) {
    TempDir dir;
    std::string out, err;
    // With --duration 1 the simulator exits with 0 on its own and removes its link.
    EXPECT_EQ(Process::Run({Buoysim::Binary(), "--sea", "jonswap", "--duration", "1", dir / "nav"}, 30, &out, &err), 0)
        << err;
    EXPECT_NE(out.find("buoysim: sea JONSWAP Hs=1.00 m Tp=6.0 s gamma=3.3 seed 1"), std::string::npos) << out;
    EXPECT_NE(out.find("buoysim: stopped after 1 s"), std::string::npos) << out;
    EXPECT_NE(access((dir / "nav").c_str(), F_OK), 0);
}

TEST(Buoysim, ReportsWhatKeepsItFromStarting) {
    TempDir dir;
    std::string out, err;
    // An unknown sea gives exit status 2. rfind at position 0 checks that stderr starts with the
    // message.
    EXPECT_EQ(Process::Run({Buoysim::Binary(), "--sea", "choppy", dir / "nav"}, 30, &out, &err), 2);
    EXPECT_EQ(err.rfind("buoysim: --sea: unknown sea 'choppy' (regular, pm or jonswap)\nRun 'buoysim --help'", 0), 0u)
        << err;

    // While this listener holds PTO_Port, the simulator must exit with 1, naming the address and
    // the system's reason.
    const TcpListener taken("127.0.0.1", PTO_Port);
    EXPECT_EQ(Process::Run({Buoysim::Binary(), dir / "nav"}, 30, &out, &err), 1);
    EXPECT_EQ(err, "buoysim: cannot listen on 127.0.0.1:" + std::to_string(PTO_Port) + ": Address already in use\n");
    EXPECT_NE(access((dir / "nav").c_str(), F_OK), 0) << "no link is left behind";
}

}  // namespace
