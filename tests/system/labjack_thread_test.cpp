/*
 * Drives a LabjackThread against a Ue9sim simulator that is given volts for its analog inputs and,
 * optionally, a fault, then checks the scaled hotel values and the trace of frames the simulator
 * records. RunningControlThread starts the thread on construction and cancels and joins it on
 * destruction. Each test declares the simulator first and the thread after it, so that the thread,
 * destroyed first, is joined while the simulator still answers. The failure tests run the thread
 * in a death-test child that must exit with status 1 and one line on standard error. The last test
 * calls the Labjack conversions directly, first uncalibrated, then after connecting to a default
 * simulator.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LabjackException.h"
#include "LabjackThread.h"
#include "Ue9sim.h"
#include "labjack.h"
#include "resistive.h"

namespace {

// Volts on AIN0..AIN5 that scale to 12.0 V, 0.0 A, 139.5526909 V, 0.0 A and
// 5.5401968985977765 A.
const std::vector<std::string> ScalingExample = {"--ain", "0,1.5,2.5,1.0,0.506853,1.506588"};
// The simulated converter resolves 77.5 uV; scaled by the largest gain
// (140.3) that is at most 0.0055 V.
const double Resolution = 0.0000775 / 2 + 1e-9;

// One snapshot of HotelInfo: five raw volts, five scaled values, and the PTO power flag it
// returns.
struct Hotel {
    double raw[5], scaled[5];
    bool ptoPower;
};

Hotel hotelOf(const LabjackThread& t) {
    Hotel h;
    h.ptoPower = t.HotelInfo(h.raw[0], h.raw[1], h.raw[2], h.raw[3], h.raw[4], h.scaled[0], h.scaled[1],
                             h.scaled[2], h.scaled[3], h.scaled[4]);
    return h;
}

// A control thread on the LabJack for the length of a test; it is cancelled
// and joined before the simulator goes away.
struct RunningControlThread {
    LabjackThread thread{true};
    RunningControlThread() { thread.Start(nullptr); }
    // Cancel comes before Wait; because locals are destroyed in reverse order, a simulator
    // declared before this object outlives the thread's last exchange.
    ~RunningControlThread() {
        thread.Cancel();
        thread.Wait();
    }
};

TEST(LabjackThread, ScalesTheHotelInputs) {
    Ue9sim sim(ScalingExample);
    RunningControlThread running;
    LabjackThread& t = running.thread;
    // At least three cycle frames must be traced before the inputs are read.
    ASSERT_TRUE(sim.WaitForTrace("timer configure=0", 3, 10));
    const Hotel h = hotelOf(t);
    // The hotel inputs are the last five of ScalingExample's six volts; its leading 0 is not among
    // them.
    const double raw[5] = {1.5, 2.5, 1.0, 0.506853, 1.506588};
    // Scaled over raw per channel, used only to widen the tolerance, since the half-step raw error
    // is multiplied by the gain: 140.2847 × 0.0000388 ≈ 0.0054 V on channel 2; channel 0 is 1.5 ×
    // 8.0 = 12.0 V.
    const double gains[5] = {8.0, 24.00384061449832, 140.2847218715104, 5.718370264474625, 5.5401968985977765};
    // Channels 1 and 3 scale to 0.0 A although their raw volts are not 0, so the expected values
    // are listed rather than computed as raw × gain.
    const double scaled[5] = {12.0, 0.0, 0.99478182 * 140.2847218715104, 0.0, 5.5401968985977765};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(h.raw[k], raw[k], Resolution) << "raw " << k;
        EXPECT_NEAR(h.scaled[k], scaled[k], Resolution * gains[k]) << "scaled " << k;
    }
    EXPECT_NEAR(h.scaled[2], 139.5526909, 0.006);
    EXPECT_TRUE(h.ptoPower);
}

// Start-up reads the five calibration blocks and configures the timers with
// duty 16; every cycle then reads the inputs and sends the controller's duty
// with timer 3 toggling, starting low.
TEST(LabjackThread, FramesOfStartUpAndTheCycles) {
    Ue9sim sim(ScalingExample);
    RunningControlThread running;
    LabjackThread& t = running.thread;
    // Six cycle frames make at least 18 entries: five calibration reads, one start-up timer frame,
    // then six cycles of a feedback frame and a timer frame each.
    ASSERT_TRUE(sim.WaitForTrace("timer configure=0", 6, 10));
    const std::vector<std::string> trace = sim.Trace();
    ASSERT_GE(trace.size(), 18u);
    for (int block = 0; block < 5; ++block) EXPECT_EQ(trace[block], "readmem " + std::to_string(block));
    EXPECT_EQ(trace[5], "timer configure=1 fio=1,1,1,0 duty=16");

    const Hotel h = hotelOf(t);
    // A fresh ResistiveLoading fed the measured voltage gives the duty the thread must send in
    // each of the six cycles; at least 64 keeps it apart from the start-up duty of 16.
    ResistiveLoading reference;
    const uint32_t duty = reference.Control(h.scaled[2]);
    EXPECT_GE(duty, 64u);
    for (size_t cycle = 0; cycle < 6; ++cycle) {
        EXPECT_EQ(trace[6 + 2 * cycle], "feedback");
        // The last fio value is 0 in even cycles and 1 in odd ones, starting with cycle 0.
        const std::string wiggle = cycle % 2 == 0 ? "0" : "1";
        EXPECT_EQ(trace[7 + 2 * cycle], "timer configure=0 fio=1,1,1," + wiggle + " duty=" + std::to_string(duty))
            << "cycle " << cycle;
    }
}

TEST(LabjackThread, PowerSwitchesReachTheTimersInTheNextCycle) {
    Ue9sim sim(ScalingExample);
    RunningControlThread running;
    LabjackThread& t = running.thread;
    ASSERT_TRUE(sim.WaitForTrace("timer configure=0", 2, 10));
    // The flag and the queries change at once, and INV power stays on; only the timer frames wait
    // for a later cycle.
    t.PTO_EnablePower(false);
    t.IMU_EnablePower(false);
    EXPECT_FALSE(hotelOf(t).ptoPower);
    EXPECT_FALSE(t.Query_PTO_Power());
    EXPECT_FALSE(t.Query_IMU_Power());
    EXPECT_TRUE(t.Query_INV_Power());
    // The two entries after this size are skipped as the cycle possibly under way when the
    // switches moved.
    const size_t before = sim.Trace().size();
    ASSERT_TRUE(sim.WaitForTrace("timer configure=0", 6, 10));
    const std::vector<std::string> trace = sim.Trace();
    // The cycle under way when the switch moved may still carry the old
    // state; the one after it must not.
    size_t checked = 0;
    for (size_t k = before + 2; k < trace.size(); ++k) {
        if (trace[k].compare(0, 5, "timer") != 0) continue;
        EXPECT_NE(trace[k].find("fio=0,1,0,"), std::string::npos) << trace[k];
        ++checked;
    }
    // At least one later timer frame must be seen, or the loop would pass without checking
    // anything.
    EXPECT_GE(checked, 1u);
}

// Built with false and never started: HotelInfo yields zeros, the PTO flag still reads true, and
// the control method is the resistive one.
TEST(LabjackThread, WithoutTheLabjackNothingIsRead) {
    LabjackThread t(false);
    const Hotel h = hotelOf(t);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(h.raw[k], 0.0);
        EXPECT_EQ(h.scaled[k], 0.0);
    }
    EXPECT_TRUE(h.ptoPower);
    EXPECT_EQ(t.ControlMethod(), "Resistive");
}

// Never returns; the death tests rely on the control thread itself ending the process when the
// LabJack misbehaves.
void runControlThreadForever() {
    RunningControlThread running;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

class LabjackFailure : public testing::TestWithParam<std::pair<std::string, std::string>> {};

// A misbehaving LabJack ends the process with status 1 and one clear line.
TEST_P(LabjackFailure, EndsTheProcess) {
    const std::string fault = GetParam().first;
    std::vector<std::string> options = ScalingExample;
    if (!fault.empty()) options.insert(options.end(), {"--fault", fault});
    Ue9sim sim(options);
    EXPECT_EXIT(runControlThreadForever(), testing::ExitedWithCode(1), "^" + GetParam().second + "\n$");
}

// The number after @ counts the simulator's replies from 1 in trace order. Replies 1 to 5 answer
// the calibration reads of blocks 0 to 4, reply 6 the start-up timer frame, reply 7 the first
// feedback frame and reply 8 its timer frame, as the message paired with each one shows.
INSTANTIATE_TEST_SUITE_P(
    Replies, LabjackFailure,
    testing::Values(std::make_pair("short@7", "Labjack: Insufficient feedback data received\\."),
                    std::make_pair("silence@7", "Labjack: Insufficient feedback data received\\."),
                    std::make_pair("signature@7", "Labjack: Incorrect feedback response received\\."),
                    std::make_pair("checksum@7", "Labjack: Bad checksum on received feedback response\\."),
                    std::make_pair("short@8", "Labjack: Length of timer response message incorrect\\."),
                    std::make_pair("signature@6", "Labjack: Incorrect timer response received\\."),
                    std::make_pair("checksum@8", "Labjack: Bad checksum on timer response\\."),
                    std::make_pair("short@1", "Labjack: Insufficient Calibration Data Received from Block 0"),
                    std::make_pair("signature@1", "Labjack: Incorrect Calibration Response Received from Bloack 0"),
                    std::make_pair("signature@3", "Labjack: Incorrect Calibration Response Received from Block 2"),
                    std::make_pair("short@5", "Labjack: Insufficient Calibration Data Received from Block 4"),
                    std::make_pair("signature@5", "Labjack: Incorrect Calibration Response Received from Block 4")));

// No simulator is constructed, so nothing accepts the connection and the thread exits with the
// two-line connection error.
TEST(LabjackFailure, NoLabjackListening) {
    EXPECT_EXIT(runControlThreadForever(), testing::ExitedWithCode(1),
                "^TCP Client Socket: Could not bind to port: Connection refused\nCheck connection to Labjack\n$");
}

// The conversions through the calibration and their limits.
TEST(Labjack, ConversionsThroughTheCalibration) {
    Labjack lj;
    // Both uncalibrated calls print one error line to standard output, so it is captured and
    // compared once both have run.
    testing::internal::CaptureStdout();
    // Without calibration this direction returns 65535 instead of throwing, while the reverse
    // conversion throws.
    EXPECT_EQ(lj.analogToCalibratedBinaryVoltage(0, 1.0), 65535);
    try {
        lj.binaryToCalibratedAnalogVoltage(0, 100);
        ADD_FAILURE() << "converted without a calibration";
    } catch (const LabjackException& e) {
        EXPECT_STREQ(e.What(), "Labjack: binaryToCalibratedAnalogVoltage: Configuration data is corrupt.");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Invalid calibration info.\nError: Invalid calibration info.\n");

    // A default simulator supplies the calibration that ConnectToLabjack reads; the offsets and
    // slopes below come from it.
    Ue9sim sim;
    lj.Open("127.0.0.1");
    lj.ConnectToLabjack();
    EXPECT_NEAR(lj.binaryToCalibratedAnalogVoltage(0, 0), -0.0123, 1e-9);
    EXPECT_NEAR(lj.binaryToCalibratedAnalogVoltage(8, 0), -5.1, 1e-9);
    // The constants travel with 32 fractional bits, so a product with a large
    // count carries their rounding.
    EXPECT_NEAR(lj.binaryToCalibratedAnalogVoltage(8, 32768), -5.1 + 32768 * 0.000155, 1e-5);
    // Gain index 3: 1000 counts × 0.0000096875 − 0.0015375 = 0.00815 V.
    EXPECT_NEAR(lj.binaryToCalibratedAnalogVoltage(3, 1000), -0.0015375 + 1000 * 0.0000096875, 1e-6);
    // The DAC conversion clamps: −1.0 V gives 0 and 10.0 V gives 4095, the top of a 12-bit range.
    EXPECT_EQ(lj.analogToCalibratedBinaryVoltage(0, 0.0), 0);
    EXPECT_EQ(lj.analogToCalibratedBinaryVoltage(1, 1.0), 842);
    EXPECT_EQ(lj.analogToCalibratedBinaryVoltage(0, -1.0), 0);
    EXPECT_EQ(lj.analogToCalibratedBinaryVoltage(0, 10.0), 4095);
    // Each call must throw a LabjackException with exactly this text; a normal return counts as a
    // failure in its own right.
    const struct {
        std::function<void()> call;
        const char* message;
    } failures[] = {
        {[&] { lj.binaryToCalibratedAnalogVoltage(4, 0); }, "Labjack: binaryToCalibratedAnalogVoltage error: invalid gain."},
        {[&] { lj.analogToCalibratedBinaryVoltage(2, 0.0); }, "Labjack: Incorrect DAC #, only 0 and 1 can be used"},
    };
    for (const auto& f : failures) {
        try {
            f.call();
            ADD_FAILURE() << "no exception for " << f.message;
        } catch (const LabjackException& e) {
            EXPECT_STREQ(e.What(), f.message);
        }
    }
}

}  // namespace
