/*
 * Tests drive a BroadcastThread with records and commands queued through a TestProducer, then
 * check the run directories and comment files through RecordReader and the datagrams through
 * UdpReceiver. The fixture builds the directory, receiver, thread, producer and reader in that
 * order. Most tests queue everything first and then start the thread and wait for it, so the queue
 * order alone decides what is stored and sent. Paths that end the whole process run in a child
 * under EXPECT_EXIT. A probe reaches the diagnostic dump, which is checked with the time zone set
 * to UTC.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BroadcastThread.h"
#include "OutputCapture.h"
#include "RecordReader.h"
#include "SocketRefusal.h"
#include "TempDir.h"
#include "TestProducer.h"
#include "UdpReceiver.h"

// Reaches the diagnostic dump, which the thread itself never calls.
class BroadcastThreadProbe {
public:
    // Sits outside the unnamed namespace and only forwards the record, so the dump test below can
    // call printTestData on the fixture's thread.
    static void PrintTestData(BroadcastThread& thread, const LogEntryRep& record) { thread.printTestData(record); }
};

namespace {

// Turns stored records into byte strings, so they compare directly with what WriteRecords returns
// and with the received datagrams.
std::vector<std::string> bytesOf(const std::vector<LogEntryRep>& records) {
    std::vector<std::string> result;
    for (const LogEntryRep& record : records) result.push_back(RecordBytes(record));
    return result;
}

// Members are built in declaration order, and that order is needed: the thread takes the
// receiver's port and the directory's path, and the producer and reader then bind to the thread
// and the directory.
class BroadcastThreadTest : public testing::Test {
protected:
    TempDir dir;
    UdpReceiver receiver;
    // The fourth argument, 1000, is the byte limit per data file that the first test counts files
    // against.
    std::unique_ptr<BroadcastThread> thread =
        std::make_unique<BroadcastThread>("127.0.0.1", receiver.Port(), dir.Path().c_str(), 1000, true);
    TestProducer producer{*thread};
    RecordReader reader{dir.Path()};
    std::string output;

    // Queues records first .. first + count - 1 and returns their bytes.
    std::vector<std::string> WriteRecords(uint64_t first, uint64_t count) {
        std::vector<std::string> written;
        // With count zero the loop queues nothing and returns an empty list.
        for (uint64_t n = first; n < first + count; ++n) {
            producer.Write(TestProducer::TestRecord(n));
            written.push_back(RecordBytes(TestProducer::TestRecord(n)));
        }
        return written;
    }

    // Starts the thread over what was queued and waits for its end; its
    // standard output is kept in output.
    void RunToEnd() {
        // The capture lives until the thread has ended, so every line the thread prints, including
        // the marker removal, lands in output.
        OutputCapture out(1);
        const bool started = thread->Start(nullptr);
        thread->Wait();
        output = out.Text();
        // Checked only after Wait and the capture, so a failed start still leaves what was printed
        // in output.
        ASSERT_TRUE(started);
    }

    // Everything sent so far; the thread has ended, so nothing is on its way.
    std::vector<std::string> Datagrams() {
        // Receives with a 0.2 s time-out until one attempt gets nothing; since the thread has
        // ended, that silence marks the end. Empty datagrams are kept as empty strings.
        std::vector<std::string> all;
        while (auto datagram = receiver.Receive(0.2)) all.push_back(*datagram);
        return all;
    }

    // The text of each comment line of a comment file, after its time stamp.
    std::vector<std::string> Comments(const std::string& file) {
        std::vector<std::string> texts;
        const std::string all = reader.Text(file);
        // Each line's first 26 characters are taken as its time stamp and cut off; text after the
        // last newline is never taken, since the loop stops when no further newline is found.
        for (size_t begin = 0, end; (end = all.find('\n', begin)) != std::string::npos; begin = end + 1)
            texts.push_back(all.substr(begin + 26, end - begin - 26));
        return texts;
    }

    // Gives the full run path as the comment files name it: Run(1) gives dir/R00001. The fixed
    // prefix fits single-digit n only; Run(12) would give R000012.
    std::string Run(int n) const { return dir / ("R0000" + std::to_string(n)); }
};

TEST_F(BroadcastThreadTest, RecordsReachTheFilesAndTheNetworkInOrderByteForByte) {
    std::vector<std::string> records = WriteRecords(0, 25);
    producer.Command(Shutdown);
    RunToEnd();

    EXPECT_EQ(bytesOf(reader.ReadAll()), records);
    // Worked number: 25 records at three per file give eight full files and a ninth holding the
    // last record.
    EXPECT_EQ(reader.Files("R00000").size(), 9u) << "three records fit under the limit of 1000 bytes";
    // The end datagram, sent after Shutdown, is empty, so the expected list is the records plus
    // one empty string.
    records.push_back("");
    EXPECT_EQ(Datagrams(), records) << "one datagram per record, then an empty one";
    EXPECT_EQ(Comments(".Log_comments"),
              (std::vector<std::string>{Run(0) + ": Start of Logging", Run(0) + ": End of Logging"}));
    // The run's own comment file matches the top-level one here because only one run was made.
    EXPECT_EQ(reader.Text("R00000/.Log_comments"), reader.Text(".Log_comments"));
    EXPECT_FALSE(reader.Exists(".Log_active"));
    // The only standard output of an orderly run is the line reporting that the marker was
    // removed.
    EXPECT_EQ(output, "Removing: " + dir / ".Log_active" + "\n");
}

TEST_F(BroadcastThreadTest, ShutdownAloneLeavesAnEmptyRunAndSendsTheEndDatagram) {
    producer.Command(Shutdown);
    RunToEnd();

    EXPECT_EQ(reader.Runs(), std::vector<std::string>{"R00000"});
    // Even with no record the run holds one data file, and it is empty.
    ASSERT_EQ(reader.Files("R00000").size(), 1u);
    EXPECT_EQ(reader.Text("R00000/" + reader.Files("R00000")[0]), "");
    EXPECT_EQ(Comments("R00000/.Log_comments"),
              (std::vector<std::string>{Run(0) + ": Start of Logging", Run(0) + ": End of Logging"}));
    EXPECT_EQ(Datagrams(), std::vector<std::string>{""});
}

// Another thread than the one that joins can wait for the data file to be
// closed, as the emergency exit does.
TEST_F(BroadcastThreadTest, WaitForEndReturnsOnceTheDataFileIsClosed) {
    // Starts true so the final expectation fails unless the waiter really saw the marker gone.
    bool markerAtEnd = true;
    // The waiter is started before anything is queued or the thread runs, and from a thread other
    // than the one that calls Wait.
    std::thread waiter([&] {
        thread->WaitForEnd();
        markerAtEnd = reader.Exists(".Log_active");
    });
    const std::vector<std::string> records = WriteRecords(0, 2);
    producer.Command(Shutdown);
    RunToEnd();
    waiter.join();
    EXPECT_FALSE(markerAtEnd);
    EXPECT_EQ(bytesOf(reader.ReadAll()), records);
}

TEST_F(BroadcastThreadTest, WithBroadcastingOffNothingIsSentButEverythingStored) {
    // Switched off before Start, so even the end datagram is not sent; switching back at the end
    // checks only that the flag reads true again.
    thread->Disable_UDP_Broadcast();
    EXPECT_FALSE(thread->IsBroadcasting());
    const std::vector<std::string> records = WriteRecords(0, 3);
    producer.Command(Shutdown);
    RunToEnd();

    EXPECT_EQ(bytesOf(reader.ReadAll()), records);
    EXPECT_EQ(Datagrams(), std::vector<std::string>{}) << "not even the end datagram";
    thread->Enable_UDP_Broadcast();
    EXPECT_TRUE(thread->IsBroadcasting());
}

TEST_F(BroadcastThreadTest, ChangeLogPutsLaterRecordsIntoTheNextRun) {
    const std::vector<std::string> first = WriteRecords(0, 3);
    producer.Command(ChangeLog);
    const std::vector<std::string> second = WriteRecords(3, 2);
    producer.Command(Shutdown);
    RunToEnd();

    EXPECT_EQ(bytesOf(reader.ReadRun("R00000")), first);
    EXPECT_EQ(bytesOf(reader.ReadRun("R00001")), second);
    // File numbering starts again from D000000_ in the new run.
    EXPECT_EQ(reader.Files("R00001")[0].substr(0, 8), "D000000_");
    EXPECT_EQ(Comments(".Log_comments"),
              (std::vector<std::string>{Run(0) + ": Start of Logging", Run(1) + ": New Logging Run",
                                        Run(1) + ": End of Logging"}));
    EXPECT_EQ(Comments("R00001/.Log_comments"),
              (std::vector<std::string>{Run(1) + ": New Logging Run", Run(1) + ": End of Logging"}));
    // Expected datagrams are both runs' records in order plus the end datagram; the ChangeLog
    // entry between them produces none.
    std::vector<std::string> sent = first;
    sent.insert(sent.end(), second.begin(), second.end());
    sent.push_back("");
    EXPECT_EQ(Datagrams(), sent) << "command entries are neither sent nor stored";
}

TEST_F(BroadcastThreadTest, UnknownCommandsAreSkippedAndNothingBehindShutdownIsRead) {
    std::vector<std::string> records = WriteRecords(0, 1);
    // 7 is a command value the thread does not know; the record queued after it must still arrive.
    producer.Command(static_cast<BroadcastThreadCommands>(7));
    const std::vector<std::string> more = WriteRecords(1, 1);
    records.insert(records.end(), more.begin(), more.end());
    producer.Command(Shutdown);
    // Queued behind Shutdown: it is never stored or sent, and it is the one entry Queued still
    // counts at the end.
    WriteRecords(2, 1);
    RunToEnd();

    EXPECT_EQ(bytesOf(reader.ReadAll()), records);
    records.push_back("");
    EXPECT_EQ(Datagrams(), records);
    EXPECT_EQ(thread->Queued(), 1u);
}

// The console flips the switch while records stream through; the thread
// sanitizer watches the flag.
TEST_F(BroadcastThreadTest, SwitchingBroadcastWhileRunningLosesNoRecord) {
    std::vector<std::string> records;
    {
        // The capture spans Start to Wait so the thread's printing stays out of the test's output.
        OutputCapture out(1);
        thread->Start(nullptr);
        for (uint64_t n = 0; n < 200; ++n) {
            // Odd n turns broadcasting off and even n on, right before each write, so the flag
            // changes while the thread may still be sending earlier records.
            if (n % 2)
                thread->Disable_UDP_Broadcast();
            else
                thread->Enable_UDP_Broadcast();
            records.push_back(WriteRecords(n, 1)[0]);
        }
        // Turned on before Shutdown so the end datagram is sent and can be the last one received.
        thread->Enable_UDP_Broadcast();
        producer.Command(Shutdown);
        thread->Wait();
    }

    EXPECT_EQ(bytesOf(reader.ReadAll()), records);
    const std::vector<std::string> sent = Datagrams();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "");
    // At most every record plus the end datagram; records handled while broadcasting was off are
    // missing, so no exact count holds.
    EXPECT_LE(sent.size(), records.size() + 1);
}

// The thread ends the whole process, so these run in a child process; the
// thread starts only there, so the fork happens while this one is alone.
// The child dies without cleaning up, so it captures nothing in files of its
// own; its standard output goes nowhere.
class BroadcastThreadDeathTest : public BroadcastThreadTest {
protected:
    // Points descriptor 1 at /dev/null before starting, so the child's standard output goes
    // nowhere and only standard error is matched.
    void RunSilently() {
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, 1);
        thread->Start(nullptr);
        thread->Wait();
    }
};

TEST_F(BroadcastThreadDeathTest, ADataDirectoryInUseStopsTheProcess) {
    // A live writer: the marker with its lock held.
    std::ofstream(dir / ".Log_active") << "4242\n";
    // Opened with O_CLOEXEC and locked exclusively with flock; the lock is held while the child
    // runs, so the marker belongs to a live writer.
    const int holder = open((dir / ".Log_active").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    EXPECT_EXIT(RunSilently(), testing::ExitedWithCode(1),
                "^Log: try_opening_active_file: can't create '.*/\\.Log_active' \\(File exists\\)\n"
                "Recording stopped\n$");
    // Releases the lock only after the child has ended.
    close(holder);
    // The marker still holds 4242, so the refused start neither removed nor rewrote another
    // writer's marker.
    EXPECT_EQ(reader.Text(".Log_active"), "4242\n");
}

TEST_F(BroadcastThreadDeathTest, AFailingNewRunStopsTheProcessAndKeepsTheRecords) {
    // Queued before EXPECT_EXIT, so the child starts with four records waiting.
    const std::vector<std::string> records = WriteRecords(0, 4);
    // In the child: waits up to 3000 × 10 ms = 30 s for the records to be stored, creates
    // '.Log_cur_run.new' as a directory, then sends ChangeLog; the expected message names
    // '.Log_cur_run' with Is a directory.
    EXPECT_EXIT(
        {
            const int nowhere = open("/dev/null", O_WRONLY);
            dup2(nowhere, 1);
            thread->Start(nullptr);
            // Once the records are out, the run number cannot be written.
            for (int k = 0; k < 3000 && reader.ReadAll().size() < records.size(); ++k) usleep(10000);
            mkdir((dir / ".Log_cur_run.new").c_str(), 0755);
            producer.Command(ChangeLog);
            thread->Wait();
        },
        testing::ExitedWithCode(1),
        "^Log: next_run: can't open '.*/\\.Log_cur_run' \\(Is a directory\\)\nRecording stopped\n$");
    // Checked in the parent after the child's exit: the four records stayed on disk and the marker
    // was removed although the process stopped with status 1.
    EXPECT_EQ(bytesOf(reader.ReadAll()), records);
    EXPECT_FALSE(reader.Exists(".Log_active"));
}

// A datagram socket refused as when descriptors run out.
TEST_F(BroadcastThreadDeathTest, NoSocketStopsTheProcess) {
    // Only the check runs in the parent; the refusal is set up inside the child, so the parent can
    // still make sockets.
    if (!CanRefuseSockets()) GTEST_SKIP() << "no system-call filters here";
    EXPECT_EXIT(
        {
            RefuseSockets(SOCK_DGRAM);
            RunSilently();
        },
        testing::ExitedWithCode(1),
        "^Socket creation failed \\(socket\\(\\)\\): Too many open files\nRecording stopped\n$");
}

// Sets TZ to UTC0 for its lifetime, then restores the old value or unsets TZ when there was none;
// _had tells these apart because an empty TZ and a missing one differ. tzset follows each change
// so time conversion uses it.
class UtcZone {
public:
    UtcZone() {
        const char* zone = std::getenv("TZ");
        _saved = zone ? zone : "";
        _had = zone != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone() {
        if (_had)
            setenv("TZ", _saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string _saved;
    bool _had;
};

TEST_F(BroadcastThreadTest, PrintTestDataShowsEachFieldInItsBase) {
    LogEntryRep record;
    record.Epoch = TimeStamp(1796471448, 123456);  // 5 December 2026 11:50:48.123 UTC
    record.sequenceNumber = 1234567890123ull;
    N1_Rep& ahrs = record.Ahrs;
    // The expected text shows which fields print in hexadecimal: roll -2 prints as fffe, its
    // 16-bit two's complement, while Y Rate -5 prints in decimal as -5.
    ahrs.rollAngle = short(-2);
    ahrs.pitchAngle = short(0x1234);
    ahrs.yawAngleTrue = short(255);
    // -32768 is the lowest short; it prints as 8000, so X Rate is a hex field.
    ahrs.xRateCorrected = short(-32768);
    ahrs.yRateCorrected = short(-5);
    ahrs.zRateCorrected = short(7);
    ahrs.xAccel = short(-100);
    ahrs.yAccel = short(0);
    ahrs.zAccel = short(32767);
    ahrs.northVelocity = short(-1);
    ahrs.eastVelocity = short(2);
    ahrs.downVelocity = short(-3);
    ahrs.longitudeGPS = -1220000000;
    ahrs.latitudeGPS = 370000000;
    ahrs.altitudeGPS = short(-12);
    ahrs.xRateTemperature = short(25);
    // Printed as deadbeef, so Time ITOW is hex too, as are the status bits, -1 giving ffff.
    ahrs.timeITOW = 0xDEADBEEFu;
    ahrs.statusBits = short(-1);
    // No line of the expected text shows this value, so 99 must not appear in the dump.
    record.Hotel.RawBatteryVoltage = 99.0;
    record.Hotel.BatteryVoltage = 12.5;
    record.Hotel.BatteryCurrent = -0.25;
    record.Hotel.RectifiedVoltage = 48.0;
    // 1/3 prints as 0.333333, and LS PSI 1/1024 = 0.0009765625 as 0.000976562: six significant
    // digits, the stream default.
    record.Hotel.RectifiedCurrent = 1.0 / 3.0;
    record.Hotel.ConvertedCurrent = 1e-7;
    record.PTO.UpperSpringTemperature = Real(20.5);
    record.PTO.LowerSpringTemperature = Real(-1.25);
    record.PTO.SeawaterTemperature = Real(10);
    record.PTO.IsothermalTemperature = Real(0);
    record.PTO.UpperSpringPressure = Real(100.125);
    record.PTO.LowerSpringPressure = Real(1.0 / 1024);
    record.PTO.LoadCellForce = Real(-1234.75);
    record.PTO.PistonDistance = Real(3000.5);

    std::string printed;
    {
        // The zone is set before the dump so the time stamp prints the same on any host; the
        // capture ends before UtcZone restores TZ.
        UtcZone utc;
        OutputCapture out(1);
        BroadcastThreadProbe::PrintTestData(*thread, record);
        printed = out.Text();
    }
    // The dump opens with 53 asterisks and closes with 53 hash signs; the 123456 microseconds show
    // as 123 milliseconds at the end of the time stamp.
    EXPECT_EQ(printed, std::string(53, '*') + "\n" +
                           "Time Stamp  = 12/05/26 11:50:48:123\n"
                           "Sequence #  = 1234567890123\n"
                           "Roll Angle  = fffe\n"
                           "Pitch Angle = 1234\n"
                           "Yaw Angle   = ff\n"
                           "X Rate      = 8000\n"
                           "Y Rate      = -5\n"
                           "Z Rate      = 7\n"
                           "X Accel     = -100\n"
                           "Y Accel     = 0\n"
                           "Z Accel     = 32767\n"
                           "North Vel   = -1\n"
                           "East Vel    = 2\n"
                           "Down Vel    = -3\n"
                           "Longitude   = -1220000000\n"
                           "Latitude    = 370000000\n"
                           "Altitude    = -12\n"
                           "X Rate Temp = 25\n"
                           "Time ITOW   = deadbeef\n"
                           "Status Bits = ffff\n"
                           "Battery V   = 12.5\n"
                           "Battery I   = -0.25\n"
                           "Rectified V = 48\n"
                           "Rectified I = 0.333333\n"
                           "Converted I = 1e-07\n"
                           "US Temp     = 20.5\n"
                           "LS Temp     = -1.25\n"
                           "Sea Temp    = 10\n"
                           "Iso Temp    = 0\n"
                           "US PSI      = 100.125\n"
                           "LS PSI      = 0.000976562\n"
                           "Load Force  = -1234.75\n"
                           "Piston Dis  = 3000.5\n" +
                           std::string(53, '#') + "\n");
}

}  // namespace
