/*
 * Runs the logger's labjack, acquisition and broadcast threads inside the test process, against
 * simulated devices or against none, and checks what reaches the data directory and the UDP
 * receiver. Each test builds a Logger, starts it, and turns logging on and off with pauses on the
 * wall clock. It then calls Finish, so every queued record is stored before RecordReader reads the
 * run back. Byte helpers slice stored records at fixed offsets and compare them with what Navsim
 * and Ptosim recorded sending. Counts are bounded loosely because they depend on a real clock and
 * on how busy the machine is.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AcquisitionThread.h"
#include "BroadcastThread.h"
#include "Emulation.h"
#include "LabjackThread.h"
#include "Navsim.h"
#include "OutputCapture.h"
#include "Ptosim.h"
#include "RecordReader.h"
#include "TempDir.h"
#include "Ue9sim.h"
#include "UdpReceiver.h"

namespace {

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The logger's three data threads wired as main wires them, driven here
// directly: start, pause, resume and cancel logging, then read back what the
// broadcast thread stored and sent.
class Logger {
public:
    // With real false, the acquisition thread runs in the bogus mode the first test checks. buoy
    // chooses buoy records, which include hotel and PTO data, over plate records.
    Logger(bool buoy, bool real, const std::string& navPath = "/dev/null")
        : _navPath(navPath), hotel(buoy), XERF("127.0.0.1", receiver.Port(), data.Path().c_str(), 28000, buoy),
          collector(XERF, hotel, buoy, _navPath.c_str(), real) {}

    // Finishing here means a test that stops at a failed ASSERT still ends and joins all three
    // threads.
    ~Logger() { Finish(); }

    // Passing withBroadcast false leaves XERF unstarted, so records pile up in its queue until
    // Finish or the test starts it.
    void Start(bool withBroadcast = true) {
        hotel.Start(nullptr);
        collector.Start(nullptr);
        if (withBroadcast) XERF.Start(nullptr);
    }

    // Cancels logging and waits for every record to be stored.
    void Finish() {
        // Makes the destructor's call a no-op after a test has already finished.
        if (_finished) return;
        _finished = true;
        collector.CancelLogging();
        // XERF is started here so that a logger begun with Start(false) still drains its queue.
        // The broadcast thread is then waited for first, then acquisition, and the labjack thread
        // is cancelled only after both are done.
        XERF.Start(nullptr);
        XERF.Wait();
        collector.Wait();
        hotel.Cancel();
        hotel.Wait();
    }

    // Read once the broadcast thread has ended, so no record is still waiting in its queue.
    std::vector<LogEntryRep> Records() const { return RecordReader(data.Path()).ReadAll(); }

    // Collects datagrams until 0.3 s pass with none. After the records, the stream ends with one
    // empty datagram.
    std::vector<std::string> Datagrams() {
        std::vector<std::string> all;
        while (auto datagram = receiver.Receive(0.3)) all.push_back(*datagram);
        return all;
    }

    // Declared before the threads because XERF's constructor reads receiver.Port() and
    // data.Path().
    TempDir data;
    UdpReceiver receiver;

private:
    // Sits between receiver and the threads so the string is built before collector's constructor
    // takes _navPath.c_str().
    std::string _navPath;
    bool _finished = false;

public:
    LabjackThread hotel;
    BroadcastThread XERF;
    AcquisitionThread collector;
};

std::string bytesOf(const LogEntryRep& r) { return RecordBytes(r); }

uint64_t sequenceOf(const LogEntryRep& r) { return static_cast<unsigned long long>(r.sequenceNumber); }

// Records must be numbered 0, 1, 2 and so on with no gap or repeat. ASSERT_EQ inside this void
// helper returns only from the helper, at the first bad number; the calling test goes on, marked
// failed.
void expectContiguous(const std::vector<LogEntryRep>& records) {
    for (size_t k = 0; k < records.size(); ++k) ASSERT_EQ(sequenceOf(records[k]), k) << "record " << k;
}

// Converts the record's Epoch stamp to seconds as a double, for the period and gap checks.
double secondsOf(const LogEntryRep& r) { return TimeStamp(r.Epoch).GetDouble(); }

// The canned test record after its stamp and number, byte for byte (gaps
// zero).
std::string cannedPattern() {
    // Each pair of hex digits below becomes one byte, so the pattern has half as many bytes as the
    // string has digits.
    const std::string hex =
        "cafebabefeedface0002000400080010002000400080010000100000010000000004001cdeadbeef00000000400921fb"
        "53c8d4f13ff0000000000000400000000000000040100000000000004020000000000000403000000000000040400000"
        "0000000040500000000000004060000000000000408f400000000000000004000000080000000c000000100000001400"
        "0000180000001c0000002000006400c80190cafebabe00003ff000000000000040000000000000004008000000000000"
        "4008000000000000401000000000000040140000000000004018000000000000401c0000000000004020000000000000"
        "402200000000000040240000000000000000000100000002";
    std::string bytes;
    for (size_t k = 0; k < hex.size(); k += 2) bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    return bytes;
}

// At one record every 0.1 to 0.2 s, 1.05 s of logging allows 9 to 12 records. substr(16) drops the
// stamp and number, so every record must equal the same canned bytes.
TEST(Acquisition, BogusModeStoresAndSendsTheCannedRecordAboutTenTimesASecond) {
    Logger logger(false, false);
    logger.Start();
    logger.collector.StartLogging();
    pause(1.05);
    logger.Finish();

    const std::vector<LogEntryRep> records = logger.Records();
    ASSERT_GE(records.size(), 9u);
    ASSERT_LE(records.size(), 12u);
    expectContiguous(records);
    const std::string pattern = cannedPattern();
    for (const LogEntryRep& r : records) EXPECT_EQ(bytesOf(r).substr(16), pattern);
    for (size_t k = 1; k < records.size(); ++k) {
        const double period = secondsOf(records[k]) - secondsOf(records[k - 1]);
        EXPECT_GE(period, 0.1);
        EXPECT_LT(period, 0.2);
    }
    // Every stored record is also sent as a datagram, unchanged and in order, followed by one
    // empty datagram.
    std::vector<std::string> expected;
    for (const LogEntryRep& r : records) expected.push_back(bytesOf(r));
    expected.push_back("");
    EXPECT_EQ(logger.Datagrams(), expected);
}

// Two 0.35 s stretches of logging surround a 0.5 s stop. Numbers continue across the stop, and the
// stop shows as one gap of at least 0.5 s between stamps.
TEST(Acquisition, PausingKeepsTheSequenceContiguous) {
    Logger logger(false, false);
    logger.Start();
    logger.collector.StartLogging();
    pause(0.35);
    logger.collector.StopLogging();
    EXPECT_FALSE(logger.collector.Logging());
    pause(0.5);
    logger.collector.StartLogging();
    EXPECT_TRUE(logger.collector.Logging());
    pause(0.35);
    logger.Finish();

    const std::vector<LogEntryRep> records = logger.Records();
    ASSERT_GE(records.size(), 5u);
    expectContiguous(records);
    double longest = 0;
    for (size_t k = 1; k < records.size(); ++k) longest = std::max(longest, secondsOf(records[k]) - secondsOf(records[k - 1]));
    EXPECT_GE(longest, 0.5) << "the pause shows in the time stamps";
}

// Logging never started, so nothing is stored and only the empty closing datagram is sent.
TEST(Acquisition, CancelBeforeStartQueuesOnlyTheShutdown) {
    Logger logger(false, false);
    logger.Start();
    pause(0.2);
    EXPECT_FALSE(logger.collector.Logging());
    logger.Finish();
    EXPECT_TRUE(logger.Records().empty());
    EXPECT_EQ(logger.Datagrams(), std::vector<std::string>{""});
}

// Takes the 42 bytes after the 16-byte stamp and number, which are compared below with the
// payloads the NAV440 simulator recorded.
std::string ahrsOf(const LogEntryRep& r) { return bytesOf(r).substr(16, 42); }

// The box's measurements, without the shunt relay and the trailing gap.
std::string measurementsOf(const std::string& ptoBytes) { return ptoBytes.substr(0, 40); }
// Bytes 140 to 183 of a record hold the PTO data. Their first 40 are the measurements, the same
// slice taken from each raw reply of the box.
std::string measurementsOf(const LogEntryRep& r) { return measurementsOf(bytesOf(r).substr(140, 44)); }

// A record without a reply has all 40 measurement bytes zero, while its shunt relay still holds a
// direction.
bool ptoIsZeroButTheShuntRelay(const LogEntryRep& r) {
    return measurementsOf(r) == std::string(40, '\0');
}

// The positions of what is a contiguous run of the sent values, or -1.
long contiguousRun(const std::vector<std::string>& sent, const std::vector<std::string>& stored) {
    if (stored.empty()) return -1;
    for (size_t start = 0; start + stored.size() <= sent.size(); ++start) {
        if (sent[start] != stored[0]) continue;
        size_t k = 1;
        while (k < stored.size() && sent[start + k] == stored[k]) ++k;
        return k == stored.size() ? static_cast<long>(start) : -1;
    }
    return -1;
}

// True when stored appears in sent in order (not necessarily adjacent).
bool inOrderWithin(const std::vector<std::string>& sent, const std::vector<std::string>& stored) {
    // Greedy: each stored value takes the first match after the previous one. Sent {a,b,c} holds
    // stored {a,c} but not {c,a}, and an empty stored always gives true.
    size_t next = 0;
    for (const std::string& s : stored) {
        while (next < sent.size() && sent[next] != s) ++next;
        if (next == sent.size()) return false;
        ++next;
    }
    return true;
}

// Six analog inputs for the UE9 simulator. The last five are the raw hotel values checked against
// the last record below.
const std::vector<std::string> Inputs = {"--ain", "0,1.5,2.5,1.0,0.9,1.506588"};

TEST(Acquisition, RealBuoyRecordsCarryWhatTheDevicesSent) {
    Navsim nav({"--rate", "100", "--bad-crc-every", "7", "--other-every", "5", "--noise-every", "3",
                "--empty-every", "11"});
    Ue9sim ue9(Inputs);
    Ptosim pto({"--period", "1.5"});
    Logger logger(true, true, nav.LinkPath());
    logger.Start();
    logger.collector.StartLogging();
    pause(2.5);
    logger.Finish();

    const std::vector<LogEntryRep> records = logger.Records();
    // At 100 packets a second for 2.5 s, at least 150 records are expected.
    ASSERT_GE(records.size(), 150u);
    expectContiguous(records);

    std::vector<std::string> ahrs;
    for (const LogEntryRep& r : records) ahrs.push_back(ahrsOf(r));
    EXPECT_GE(contiguousRun(nav.RecordedPayloads(), ahrs), 0)
        << "every intact packet while logging became a record, in order, and nothing else did";

    // A sample whose reply did not come within the PTO wait carries none; the
    // others hold the box's replies, in order.
    std::vector<std::string> replies, stored;
    for (const std::string& reply : pto.Replies()) replies.push_back(measurementsOf(reply));
    for (const LogEntryRep& r : records)
        if (!ptoIsZeroButTheShuntRelay(r)) stored.push_back(measurementsOf(r));
    EXPECT_TRUE(inOrderWithin(replies, stored)) << "each record holds a reply of the box, in order";
    // Under emulation replies may be slow, so one is enough. Otherwise at least half the records
    // must carry a reply, e.g. 80 of 160.
    if (UnderEmulation())
        EXPECT_GE(stored.size(), 1u);
    else
        EXPECT_GE(stored.size() * 2, records.size()) << "most replies come in time";

    // The piston direction follows the positions, with the 0.05 inch dead band;
    // a record without a reply keeps the direction it had.
    unsigned short direction = 1;
    // Starts from 0 with direction 1. previous follows every reply, so the dead band applies to
    // each step: from 1.00, a reading of 1.04 keeps the direction and 0.90 turns it to 0.
    double previous = 0.0;
    for (const LogEntryRep& r : records) {
        if (ptoIsZeroButTheShuntRelay(r)) {
            ASSERT_EQ(static_cast<unsigned short>(r.PTO.ShuntRelay), direction);
            continue;
        }
        const double position = static_cast<Real>(r.PTO.PistonDistance);
        if (std::fabs(position - previous) > 0.05) direction = position < previous ? 0 : 1;
        previous = position;
        ASSERT_EQ(static_cast<unsigned short>(r.PTO.ShuntRelay), direction) << "at position " << position;
    }

    const LogEntryRep& last = records.back();
    const double raw[5] = {1.5, 2.5, 1.0, 0.9, 1.506588};
    // 12.0 is 1.5 times the gain 8.0.
    const double scaled[5] = {12.0, 0.0, 0.99478182 * 140.2847218715104, (0.9 - 0.506853) * 5.718370264474625,
                              5.5401968985977765};
    const HotelDataRep& h = last.Hotel;
    const double rawStored[5] = {h.RawBatteryVoltage, h.RawBatteryCurrent, h.RawRectifiedVoltage,
                                 h.RawRectifiedCurrent, h.RawConvertedCurrent};
    const double scaledStored[5] = {h.BatteryVoltage, h.BatteryCurrent, h.RectifiedVoltage, h.RectifiedCurrent,
                                    h.ConvertedCurrent};
    const double gains[5] = {8.0, 24.00384061449832, 140.2847218715104, 5.718370264474625, 5.5401968985977765};
    // The scaled tolerance grows with the gain: 0.00004 on the raw value becomes 0.00032 for
    // battery voltage's gain of 8.
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(rawStored[k], raw[k], 0.00004) << "raw " << k;
        EXPECT_NEAR(scaledStored[k], scaled[k], 0.00004 * gains[k]) << "scaled " << k;
    }
    EXPECT_EQ(static_cast<unsigned int>(last.Controller), 1u);
    EXPECT_EQ(static_cast<unsigned int>(last.LatchingControllerState), 0u);
    EXPECT_EQ(static_cast<double>(last.ScaleFactor), 0.8);
    EXPECT_EQ(static_cast<double>(last.FudgeFactor), 0.6);
    // NaN compares unequal to everything, even itself, so these two fields are checked with isnan.
    EXPECT_TRUE(std::isnan(static_cast<double>(last.TargetStdv)));
    EXPECT_TRUE(std::isnan(static_cast<double>(last.LatchingDuration)));
}

// Power to the PTO is cut before start, so no request reaches the box. Every record in 1 s at 100
// a second has zero measurements, and the relay stays at 1 because no position ever came.
TEST(Acquisition, WithThePtoRailOffTheBoxIsNotAsked) {
    Navsim nav({"--rate", "100"});
    Ue9sim ue9(Inputs);
    Ptosim pto;
    Logger logger(true, true, nav.LinkPath());
    logger.hotel.PTO_EnablePower(false);
    logger.Start();
    logger.collector.StartLogging();
    pause(1.0);
    logger.Finish();

    const std::vector<LogEntryRep> records = logger.Records();
    ASSERT_GE(records.size(), 50u);
    for (const LogEntryRep& r : records) {
        ASSERT_TRUE(ptoIsZeroButTheShuntRelay(r));
        ASSERT_EQ(static_cast<unsigned short>(r.PTO.ShuntRelay), 1) << "no position reported: still extending";
    }
    EXPECT_TRUE(pto.Replies().empty());
}

// Plate records (buoy false) carry zero hotel and PTO data: bytes 58 to 183 are all zero. The
// canned pattern starts at record byte 16, so its offset 264 − 96 = 168 lines up with record byte
// 184.
TEST(Acquisition, PlateRecordsCarryNoHotelOrPtoData) {
    Navsim nav({"--rate", "100"});
    Logger logger(false, true, nav.LinkPath());
    logger.Start();
    logger.collector.StartLogging();
    pause(0.6);
    logger.Finish();

    const std::vector<LogEntryRep> records = logger.Records();
    ASSERT_GE(records.size(), 30u);
    const std::string fixed = cannedPattern().substr(264 - 96);  // the controller values, as in canned records
    for (const LogEntryRep& r : records) {
        const std::string bytes = bytesOf(r);
        ASSERT_EQ(bytes.substr(58, 126), std::string(126, '\0')) << "hotel and PTO zero";
        ASSERT_EQ(bytes.substr(184), fixed);
    }
}

TEST(Acquisition, ALostPtoBoxIsReportedOnceAndSamplingGoesOn) {
    Navsim nav({"--rate", "100"});
    Ue9sim ue9(Inputs);
    Ptosim pto;
    // Captures file descriptor 2 from before the logger starts until the end of the test, so every
    // message the threads print is in errors.Text().
    OutputCapture errors(2);
    Logger logger(true, true, nav.LinkPath());
    logger.Start();
    logger.collector.StartLogging();
    pause(1.0);
    pto.GoDown();
    // The box is down for 2.5 s at 100 samples a second, so at least 150 records must lack a reply
    // while the numbering stays contiguous.
    pause(2.5);
    pto.ComeBack();
    // Answers from the box again once the logger has its connection back,
    // which a loaded machine may take longer to see.
    for (int waited = 0; waited < 200 && errors.Text().find("Connection to PTO restored\n") == std::string::npos;
         ++waited)
        pause(0.1);
    pause(1.0);
    logger.Finish();

    const std::vector<LogEntryRep> records = logger.Records();
    ASSERT_GE(records.size(), 400u) << "sampling did not stall";
    expectContiguous(records);
    size_t zeroed = 0;
    for (const LogEntryRep& r : records) zeroed += ptoIsZeroButTheShuntRelay(r) ? 1 : 0;
    EXPECT_GE(zeroed, 150u);
    // The box is back: the last record may be one whose reply was still
    // awaited when logging ended (committed without), not the ones before.
    size_t answeredAtTheEnd = 0;
    // records.size() − 50 cannot underflow, because at least 400 records were asserted above. At
    // most 5 of the last 50 may lack a reply.
    for (size_t k = records.size() - 50; k < records.size(); ++k)
        answeredAtTheEnd += ptoIsZeroButTheShuntRelay(records[k]) ? 0 : 1;
    EXPECT_GE(answeredAtTheEnd, 45u) << "the box is back";

    const std::string text = errors.Text();
    const size_t lost = text.find("Lost connection to PTO: ");
    const size_t restored = text.find("Connection to PTO restored\n");
    ASSERT_NE(lost, std::string::npos) << text;
    ASSERT_NE(restored, std::string::npos) << text;
    EXPECT_LT(lost, restored);
    // Searching again from just past each message finds nothing, so each message appears exactly
    // once.
    EXPECT_EQ(text.find("Lost connection to PTO: ", lost + 1), std::string::npos) << "reported once: " << text;
    EXPECT_EQ(text.find("Connection to PTO restored", restored + 1), std::string::npos);
}

TEST(Acquisition, AFullQueueStallsSamplingWithoutLosingANumber) {
    Navsim nav({"--rate", "2500"});
    Logger logger(false, true, nav.LinkPath());
    // With the broadcast thread idle, the queue fills. At 2500 samples a second, 10239 records
    // take about 4.1 s, within the 20 s the loop allows. Half a second later the count must be
    // unchanged: sampling waits instead of dropping records.
    logger.Start(false);
    logger.collector.StartLogging();
    for (int k = 0; k < 200 && logger.XERF.Queued() < 10239; ++k) pause(0.1);
    ASSERT_EQ(logger.XERF.Queued(), 10239u);
    pause(0.5);
    EXPECT_EQ(logger.XERF.Queued(), 10239u) << "stalled, nothing dropped";
    // Draining starts now. The stalled samples go on with the next number, which expectContiguous
    // checks.
    logger.XERF.Start(nullptr);
    pause(1.0);
    logger.Finish();

    const std::vector<LogEntryRep> records = logger.Records();
    EXPECT_GT(records.size(), 10239u);
    expectContiguous(records);
}

// The emergency exit queues its Shutdown from another thread while samples
// are being built: it never takes a slot a sample is filling.
TEST(Acquisition, AShutdownFromAnotherThreadNeverTakesASampleSlot) {
    Navsim nav({"--rate", "2500"});
    Logger logger(false, true, nav.LinkPath());
    logger.Start();
    logger.collector.StartLogging();
    pause(0.5);
    // The Shutdown is queued from the test thread while samples arrive at 2500 a second. XERF.Wait
    // returns once the broadcast thread has handled the Shutdown, so the records can be read
    // before Finish.
    logger.collector.CloseLog();
    logger.XERF.Wait();
    const std::vector<LogEntryRep> records = logger.Records();
    EXPECT_GE(records.size(), 100u);
    expectContiguous(records);
    logger.Finish();
}

// A start-up failure of the acquisition thread ends the logger only after
// the data file is closed: no marker is left to block the next start.
TEST(Acquisition, StartUpFailuresEndTheLoggerWithTheDataDirectoryClosed) {
    const struct {
        const char* unit;
        bool ahrsIsADirectory;
        const char* expectedError;
    } cases[] = {
        {"buoy", false, "TCP Client Socket: Could not bind to port: Connection refused\nCheck connection to PTO\n"},
        {"plate", true, "Can't initialize the NAV440 AHRS serial port\nTerminating the logger\n"},
    };
    Ue9sim ue9(Inputs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        TempDir data, device;
        const std::string ahrs = c.ahrsIsADirectory ? device.Path() : "/dev/null";
        std::string out, err;
        // Each case runs the logger binary as a process of its own, with 30 s to finish, and
        // expects exit status 1 and exactly the given stderr. No PTO simulator listens, so the
        // buoy cannot connect. The plate is given a directory as its AHRS device.
        EXPECT_EQ(Process::Run({LOGGER_BINARY, c.unit, ahrs, "/dev/null", data.Path(), "127.0.0.1", "5000", "2000",
                                "bogus", "28000", "start"},
                               30, &out, &err),
                  1);
        EXPECT_EQ(err, c.expectedError);
        RecordReader reader(data.Path());
        EXPECT_FALSE(reader.Exists(".Log_active"));
        EXPECT_TRUE(reader.ReadAll().empty());
    }
}

}  // namespace
