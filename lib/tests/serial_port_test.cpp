/*
 * Tests SerialPort against a pseudo-terminal: the port is opened on the slave end while the test
 * plays the device by writing and reading the master descriptor. The first fixture checks reads,
 * writes, the one-second silence limit and what happens to bytes the port has already taken from
 * the line. The second fixture first puts the slave into a cooked state, then checks that
 * Initialize switches it to raw settings and that Close or destruction puts back exactly what was
 * there before.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "PseudoTerminal.h"
#include "SerialPort.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock, so a change to the system clock cannot make a timeout check pass or fail.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A serial port opened on the slave of a pseudo-terminal; the test plays the
// device on the master end.
class SerialPortTest : public testing::Test {
protected:
    // Every test of this fixture starts with an open port; a failure here stops the test before
    // any read.
    void SetUp() override { ASSERT_TRUE(port.Initialize()); }

    void deviceSends(const std::string& bytes) {
        // Bytes written on the master arrive as input on the slave, where the port reads them; a
        // short write fails the test.
        ASSERT_EQ(write(pty.Master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    PseudoTerminal pty;
    // Declared after pty, so the pseudo-terminal exists before the port takes its slave path and
    // outlives the port at destruction.
    SerialPort port{pty.SlavePath().c_str()};
};

TEST_F(SerialPortTest, ReadsOneByteAndWritesAWholeBuffer) {
    deviceSends("\x55");
    char ch = 0;
    EXPECT_EQ(port.ReadCH(&ch), 1);
    EXPECT_EQ(ch, '\x55');

    // The literal holds a zero byte, so its length is passed explicitly and the comparison builds
    // both strings with length 5.
    EXPECT_EQ(port.WriteN("\x55\x55PK\x00", 5), 5);
    char sent[5];
    ASSERT_EQ(read(pty.Master(), sent, sizeof sent), 5);
    EXPECT_EQ(std::string(sent, 5), std::string("\x55\x55PK\x00", 5));
}

// The limit of about one second follows from VTIME 10 (tenths of a second) checked in the settings
// test below.
TEST_F(SerialPortTest, ReadCHGivesZeroAfterAboutOneSecondOfSilence) {
    char ch;
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadCH(&ch), 0);
    EXPECT_GT(secondsSince(start), 0.9);
    EXPECT_LT(secondsSince(start), 3.0);
}

// Three of the four bytes arrive, yet ReadN reports 0, not 3: a partial read that runs into
// silence counts as no read.
TEST_F(SerialPortTest, ReadNGivesZeroOnSilenceEvenAfterSomeBytesArrived) {
    deviceSends("abc");
    char buffer[4];
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadN(buffer, 4), 0);
    EXPECT_GT(secondsSince(start), 0.9);
}

// The second half comes 200 ms later, inside the one-second wait, so ReadN keeps collecting and
// returns all 4.
TEST_F(SerialPortTest, ReadNCollectsBytesArrivingInPieces) {
    deviceSends("ab");
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        deviceSends("cd");
    });
    char buffer[4];
    EXPECT_EQ(port.ReadN(buffer, 4), 4);
    later.join();
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(SerialPortTest, ReadNOfNothingReadsNothing) {
    deviceSends("x");
    char buffer[1] = {0};
    // A length of zero or below returns 0 without taking anything, so the pending 'x' is still
    // there for ReadCH.
    EXPECT_EQ(port.ReadN(buffer, 0), 0);
    EXPECT_EQ(port.ReadN(buffer, -1), 0);
    EXPECT_EQ(port.ReadCH(buffer), 1);
    EXPECT_EQ(buffer[0], 'x');
}

TEST_F(SerialPortTest, InitializeDiscardsWhatArrivedBefore) {
    port.Close();
    // Written while the port is closed; Initialize must discard it so the first byte read is 'y'.
    deviceSends("stale");
    ASSERT_TRUE(port.Initialize());
    deviceSends("y");
    char ch;
    EXPECT_EQ(port.ReadCH(&ch), 1);
    EXPECT_EQ(ch, 'y');
}

// Bytes the port has taken from the line but not yet handed out belong to
// the line as it was: a new Initialize forgets them like the kernel's.
TEST_F(SerialPortTest, InitializeAlsoForgetsBytesTakenButNotHandedOut) {
    deviceSends("ab");
    char ch;
    // Takes 'a'; 'b' may now sit with the port rather than the kernel, and Initialize must forget
    // it either way.
    ASSERT_EQ(port.ReadCH(&ch), 1);
    port.Close();
    ASSERT_TRUE(port.Initialize());
    deviceSends("y");
    EXPECT_EQ(port.ReadCH(&ch), 1);
    EXPECT_EQ(ch, 'y');
}

// A read that finds bytes already taken from the line still waits its own
// second for the rest and gives up with 0 when it does not come.
TEST_F(SerialPortTest, BytesLeftFromAnEarlierReadCountTowardsTheNext) {
    // Trace: ReadCH takes 'a', ReadN(3) gives "bcd", ReadN(2) finds only 'e', waits a second and
    // returns 0; 'e' is not handed out later, so the next ReadN(2) gives "fg".
    deviceSends("abcde");
    char buffer[8];
    ASSERT_EQ(port.ReadCH(buffer), 1);
    EXPECT_EQ(port.ReadN(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "bcd");
    const auto start = Clock::now();
    EXPECT_EQ(port.ReadN(buffer, 2), 0);
    EXPECT_GT(secondsSince(start), 0.9);
    deviceSends("fg");
    EXPECT_EQ(port.ReadN(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "fg");
}

// The line as a terminal leaves it: canonical, echoing, translating.
termios cookedSettings(int fd) {
    // tcgetattr fills every field, so the c_cc entries and speed bits not set below keep the
    // line's values.
    termios t;
    tcgetattr(fd, &t);
    t.c_iflag = ICRNL | IXON;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG;
    // Seven bits with parity, so Initialize has to change both the size and the parity to reach
    // its eight-bit raw setting.
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    return t;
}

// Compares the flags, VMIN, VTIME and input speed only; other c_cc entries are not checked.
bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] && cfgetispeed(&a) == cfgetispeed(&b);
}

class SerialPortSettings : public testing::Test {
protected:
    void SetUp() override {
        const termios cooked = cookedSettings(pty.Slave());
        ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &cooked), 0);
        // Reads back what the kernel actually stored, since it may adjust requested flags;
        // restores are compared against this.
        ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
    }

    termios current() const {
        termios t;
        tcgetattr(pty.Slave(), &t);
        return t;
    }

    PseudoTerminal pty;
    termios before;
};

TEST_F(SerialPortSettings, InitializeSetsRawModeAndCloseRestoresTheOldSettings) {
    SerialPort port(pty.SlavePath().c_str());
    ASSERT_TRUE(port.Initialize());
    const termios raw = current();
    EXPECT_EQ(raw.c_iflag, static_cast<tcflag_t>(IGNPAR));
    EXPECT_EQ(raw.c_oflag, 0u);
    EXPECT_EQ(raw.c_lflag, 0u);
    // Only these bits are checked, so other c_cflag bits may differ: eight bits, no parity, one
    // stop bit, no hardware flow control.
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | CSTOPB | CLOCAL | CREAD | CRTSCTS),
              static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));
    EXPECT_EQ(cfgetispeed(&raw), static_cast<speed_t>(B9600));
    // VMIN 0 with VTIME 10 lets a read return with whatever came within one second, the basis of
    // the timeouts above.
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 10);

    port.Close();
    EXPECT_TRUE(sameSettings(current(), before));
}

TEST_F(SerialPortSettings, DestructionRestoresTheOldSettingsToo) {
    {
        SerialPort port(pty.SlavePath().c_str());
        ASSERT_TRUE(port.Initialize());
        // Makes sure the settings really changed, so the restore checked after the block is not
        // trivially true.
        ASSERT_FALSE(sameSettings(current(), before));
    }
    EXPECT_TRUE(sameSettings(current(), before));
}

TEST_F(SerialPortSettings, APortClosedOrNeverOpenedLeavesTheLineAlone) {
    int reused = -1;
    {
        SerialPort neverOpened(pty.SlavePath().c_str());
        SerialPort closed(pty.SlavePath().c_str());
        ASSERT_TRUE(closed.Initialize());
        closed.Close();
        // The lowest free number is the one the port gave up.
        reused = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(reused, 0);
        termios raw = before;
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &raw), 0);
    }
    EXPECT_EQ(current().c_lflag, 0u);
    close(reused);
}

// Initialize fails on a path that does not exist, and every later read or write returns -1 instead
// of touching a descriptor.
TEST(SerialPort, InitializeFailsOnAMissingDeviceAndReadsThenFail) {
    SerialPort port("/nonexistent/ttyNAV440");
    EXPECT_FALSE(port.Initialize());
    char ch;
    EXPECT_EQ(port.ReadCH(&ch), -1);
    EXPECT_EQ(port.ReadN(&ch, 1), -1);
    EXPECT_EQ(port.WriteN("x", 1), -1);
}

}  // namespace
