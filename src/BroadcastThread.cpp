#include "BroadcastThread.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <sstream>

#include "JournalPriority.h"
#include "DiskForecast.h"
#include "ProcessExit.h"

BroadcastThread::BroadcastThread(const char* destAddress, uint16_t destPort, const char* pathToLog,
                                 uint32_t logFileSize, bool logBuoyData)
    : _logging(true),
      _destAddress(destAddress),
      _destPort(destPort),
      _pathToLog(pathToLog),
      _logFileSize(logFileSize),
      _logBuoyData(logBuoyData),
      _broadcastBuoyData(true),
      _sendFailing(false),
      _ended(false) {}

void BroadcastThread::OpenLog() {
    if (!_openedLog) _openedLog = std::make_unique<Log>(_pathToLog, _logFileSize, false);
}

void BroadcastThread::Enable_UDP_Broadcast() { setBroadcasting(true); }

void BroadcastThread::Disable_UDP_Broadcast() { setBroadcasting(false); }

void BroadcastThread::setBroadcasting(bool on) {
    _exclusiveAccess.Acquire();
    _broadcastBuoyData = on;
    _exclusiveAccess.Release();
}

bool BroadcastThread::IsBroadcasting() {
    _exclusiveAccess.Acquire();
    const bool on = _broadcastBuoyData;
    _exclusiveAccess.Release();
    return on;
}

void* BroadcastThread::Run(void*) {
    try {
        record();
        _ended.Signal();
    } catch (const std::string& failure) {
        stopRecording(failure, DiskForecast::RoomNote(_pathToLog, _logFileSize));
    } catch (const SocketException& failure) {
        stopRecording(failure.Description(), DiskForecast::RoomNote(_pathToLog, _logFileSize));
    } catch (const std::exception& failure) {
        stopRecording(failure.what(), DiskForecast::RoomNote(_pathToLog, _logFileSize));
    }
    return nullptr;
}

namespace {

timespec monotonicTime(std::chrono::steady_clock::time_point when) {
    const auto sinceStart = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceStart);
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds.count());
    result.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart - seconds).count());
    return result;
}

}  // namespace

// Leaving this scope, also by an exception, destroys the Log, which closes
// the data file and so keeps every record already handed to it. Every entry
// queued when the thread wakes is handled before it waits again, each in its
// slot: one wake-up per batch and no copy per record.
// The recording loop's three deadlines, on the monotonic clock: queued
// records reach the kernel by writeOut and the disk by sync, and the next
// batch is taken by batch at the latest.
struct BroadcastThread::Deadlines {
    using Clock = std::chrono::steady_clock;
    static_assert(Clock::is_steady, "deadlines on the monotonic clock");
    Clock::time_point writeOut, sync, batch;
};

void BroadcastThread::record() {
    static_assert(BatchPeriod < MaxWriteOutDelay, "a batch is written out within its bound");
    UDP_Socket socket;
    OpenLog();
    const std::unique_ptr<Log> opened = std::move(_openedLog);
    Log& log = *opened;
    log.Comment("Start of Logging");
    const Deadlines::Clock::time_point start = Deadlines::Clock::now();
    Deadlines due{start + MaxWriteOutDelay, start + MaxSyncDelay, start};
    // Ends after the Shutdown entry has been handled: nothing is left to write out.
    do {
        const uint32_t queued = awaitBatch(due, log);
        if (queued > 0) storeBatch(queued, due, socket, log);
    } while (_logging);
    if (_broadcastBuoyData) broadcast(socket, "", 0);
}

uint32_t BroadcastThread::awaitBatch(Deadlines& due, Log& log) {
    uint32_t queued = _logBuffer.AwaitElementsBefore(monotonicTime(std::min(due.batch, due.sync)), BatchHighWater);
    // A period without records: the next one is awaited by itself. Waking
    // for the sync also notices a removed data file while no records come.
    if (queued == 0) queued = _logBuffer.AwaitElementsBefore(monotonicTime(due.sync));
    if (queued == 0) {
        log.Sync();
        due.sync = Deadlines::Clock::now() + MaxSyncDelay;
    }
    return queued;
}

void BroadcastThread::storeBatch(uint32_t queued, Deadlines& due, UDP_Socket& socket, Log& log) {
    due.batch = Deadlines::Clock::now() + BatchPeriod;
    uint32_t broadcastTo = 0;
    for (uint32_t k = 0; k < queued; ++k) {
        // The datagrams of a run of records leave together, ahead of storing
        // them, while their slots are still held.
        if (k == broadcastTo) broadcastTo = k + std::max(1u, broadcastRecords(socket, 0, queued - k));
        const QueueEntry& entry = _logBuffer.AddressOfHead();
        handle(entry, log);
        _progress.Handled(entry.Command == WriteToLog, log.CurrentRun(), log.CurrentFile());
        _logBuffer.IncrementHead();
        if (!_logging) return;
        // The bounds on what a crash or a power cut can take, kept as the
        // batch goes, and at its end once the queue is empty.
        const Deadlines::Clock::time_point now = Deadlines::Clock::now();
        if (now >= due.writeOut || (k + 1 == queued && _logBuffer.IsEmpty())) {
            log.Flush();
            due.writeOut = now + MaxWriteOutDelay;
        }
        if (now >= due.sync) {
            log.Sync();
            due.sync = now + MaxSyncDelay;
        }
    }
}

uint32_t BroadcastThread::broadcastRecords(UDP_Socket& socket, uint32_t offset, uint32_t limit) {
    const uint32_t most = std::min(limit, MaxDatagramsPerBurst);
    const void* datagrams[MaxDatagramsPerBurst];
    uint32_t records = 0;
    while (records < most && _logBuffer.AddressOfHead(offset + records).Command == WriteToLog) {
        datagrams[records] = &_logBuffer.AddressOfHead(offset + records).LogData;
        ++records;
    }
    if (!_broadcastBuoyData) return records;
    // A failed datagram is reported (once per streak of failures) and
    // skipped; the rest still go out.
    for (uint32_t sent = 0; sent < records;) {
        try {
            sent += socket.SendEach(datagrams + sent, sizeof(LogEntryRep), records - sent, std::string(_destAddress),
                                    _destPort);
        } catch (const SocketException& failure) {
            sendFailed(failure);
            ++sent;
            continue;
        }
        sendSucceeded();
    }
    return records;
}

void BroadcastThread::handle(const QueueEntry& entry, Log& log) {
    switch (entry.Command) {
        case WriteToLog:
            log.SaveData(reinterpret_cast<const char*>(&entry.LogData), sizeof entry.LogData);
            break;
        case ChangeLog:
            // The marker stays: the directory is still ours. NextRun syncs
            // the old run's last file.
            log.Flush();
            log.NextRun();
            log.Comment("New Logging Run");
            break;
        case Shutdown:
            log.Sync();
            log.Close();
            log.Comment("End of Logging");
            _logging = false;
            break;
        default:
            break;
    }
}

// The radio link comes and goes, so a failed send never costs a stored
// record. Each streak of failures is reported once, and its end as well.
void BroadcastThread::broadcast(UDP_Socket& socket, const void* data, uint32_t length) {
    try {
        socket.SendTo(data, length, std::string(_destAddress), _destPort);
    } catch (const SocketException& failure) {
        sendFailed(failure);
        return;
    }
    sendSucceeded();
}

void BroadcastThread::sendFailed(const SocketException& failure) {
    if (!_sendFailing) Report(Priority::Warning, "UDP broadcast failed: " + failure.Description());
    _sendFailing = true;
}

void BroadcastThread::sendSucceeded() {
    if (_sendFailing) Report(Priority::Notice, "UDP broadcast resumed");
    _sendFailing = false;
}

void BroadcastThread::stopRecording(const std::string& failure, const std::string& roomNote) {
    Report(Priority::Error, failure + "\nRecording stopped");
    // A disk too full for the next data file says by how much, so whoever
    // frees space knows what a restart needs.
    if (!roomNote.empty()) DiskForecast::Warn(roomNote);
    EndProcess(1);
}

namespace {

// 16-bit fields are shown as their unsigned pattern.
std::string hex(unsigned long value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

}  // namespace

void BroadcastThread::printTestData(const LogEntryRep& record) {
    const TimeStamp epoch = record.Epoch;
    const N1_Rep& ahrs = record.Ahrs;
    const HotelDataRep& hotel = record.Hotel;
    const PTO_ControllerDataRep& pto = record.PTO;
    std::ostringstream text;
    text << std::string(53, '*') << "\n"
         << "Time Stamp  = " << epoch.TimeToString("%x %X:", false) << epoch.MilliSeconds() << "\n"
         << "Sequence #  = " << static_cast<unsigned long long>(record.sequenceNumber) << "\n"
         << "Roll Angle  = " << hex(static_cast<uint16_t>(short(ahrs.rollAngle))) << "\n"
         << "Pitch Angle = " << hex(static_cast<uint16_t>(short(ahrs.pitchAngle))) << "\n"
         << "Yaw Angle   = " << hex(static_cast<uint16_t>(short(ahrs.yawAngleTrue))) << "\n"
         << "X Rate      = " << hex(static_cast<uint16_t>(short(ahrs.xRateCorrected))) << "\n"
         << "Y Rate      = " << short(ahrs.yRateCorrected) << "\n"
         << "Z Rate      = " << short(ahrs.zRateCorrected) << "\n"
         << "X Accel     = " << short(ahrs.xAccel) << "\n"
         << "Y Accel     = " << short(ahrs.yAccel) << "\n"
         << "Z Accel     = " << short(ahrs.zAccel) << "\n"
         << "North Vel   = " << short(ahrs.northVelocity) << "\n"
         << "East Vel    = " << short(ahrs.eastVelocity) << "\n"
         << "Down Vel    = " << short(ahrs.downVelocity) << "\n"
         << "Longitude   = " << int(ahrs.longitudeGPS) << "\n"
         << "Latitude    = " << int(ahrs.latitudeGPS) << "\n"
         << "Altitude    = " << short(ahrs.altitudeGPS) << "\n"
         << "X Rate Temp = " << short(ahrs.xRateTemperature) << "\n"
         << "Time ITOW   = " << hex(static_cast<unsigned int>(ahrs.timeITOW)) << "\n"
         << "Status Bits = " << hex(static_cast<uint16_t>(short(ahrs.statusBits))) << "\n"
         << "Battery V   = " << double(hotel.BatteryVoltage) << "\n"
         << "Battery I   = " << double(hotel.BatteryCurrent) << "\n"
         << "Rectified V = " << double(hotel.RectifiedVoltage) << "\n"
         << "Rectified I = " << double(hotel.RectifiedCurrent) << "\n"
         << "Converted I = " << double(hotel.ConvertedCurrent) << "\n"
         << "US Temp     = " << double(Real(pto.UpperSpringTemperature)) << "\n"
         << "LS Temp     = " << double(Real(pto.LowerSpringTemperature)) << "\n"
         << "Sea Temp    = " << double(Real(pto.SeawaterTemperature)) << "\n"
         << "Iso Temp    = " << double(Real(pto.IsothermalTemperature)) << "\n"
         << "US PSI      = " << double(Real(pto.UpperSpringPressure)) << "\n"
         << "LS PSI      = " << double(Real(pto.LowerSpringPressure)) << "\n"
         << "Load Force  = " << double(Real(pto.LoadCellForce)) << "\n"
         << "Piston Dis  = " << double(Real(pto.PistonDistance)) << "\n"
         << std::string(53, '#') << "\n";
    std::cout << text.str() << std::flush;
}
