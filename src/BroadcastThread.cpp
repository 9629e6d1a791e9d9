#include "BroadcastThread.h"

#include <exception>
#include <iostream>
#include <sstream>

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
        stopRecording(failure);
    } catch (const SocketException& failure) {
        stopRecording(failure.Description());
    } catch (const std::exception& failure) {
        stopRecording(failure.what());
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
// the data file and so keeps every record already handed to it.
void BroadcastThread::record() {
    using Clock = std::chrono::steady_clock;
    static_assert(Clock::is_steady, "deadlines on the monotonic clock");
    QueueEntry entry;
    UDP_Socket socket;
    Log log(_pathToLog, _logFileSize, false);
    log.Comment("Start of Logging");
    Clock::time_point writeOutDue = Clock::now() + MaxWriteOutDelay;
    Clock::time_point syncDue = Clock::now() + MaxSyncDelay;
    // Ends after the Shutdown entry has been handled: nothing is left to write out.
    for (;;) {
        // Waking for the sync also notices a removed data file while no
        // records come.
        if (!_logBuffer.PopBefore(entry, monotonicTime(syncDue))) {
            log.Sync();
            syncDue = Clock::now() + MaxSyncDelay;
            continue;
        }
        handle(entry, socket, log);
        if (!_logging) break;
        const Clock::time_point now = Clock::now();
        if (now >= writeOutDue || _logBuffer.LooksEmpty()) {
            log.Flush();
            writeOutDue = now + MaxWriteOutDelay;
        }
        if (now >= syncDue) {
            log.Sync();
            syncDue = now + MaxSyncDelay;
        }
    }
    if (_broadcastBuoyData) broadcast(socket, "", 0);
}

void BroadcastThread::handle(const QueueEntry& entry, UDP_Socket& socket, Log& log) {
    switch (entry.Command) {
        case WriteToLog:
            if (_broadcastBuoyData) broadcast(socket, &entry.LogData, sizeof entry.LogData);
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
        if (!_sendFailing) std::cerr << "UDP broadcast failed: " << failure.Description() << std::endl;
        _sendFailing = true;
        return;
    }
    if (_sendFailing) std::cerr << "UDP broadcast resumed" << std::endl;
    _sendFailing = false;
}

void BroadcastThread::stopRecording(const std::string& failure) {
    std::cerr << failure << std::endl << "Recording stopped" << std::endl;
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
