#include "AcquisitionThread.h"

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>

#include "DeviceAddresses.h"
#include "EmergencyExit.h"
#include "JournalPriority.h"
#include "NAV440.h"
#include "PtoConnection.h"
#include "RecordAssembly.h"
#include "SocketException.h"

namespace {

// A canned record about ten times a second.
const uint32_t CannedPeriodMs = 100;

// The hold's lines tell of a stalled reader: a loss of pace the journal
// shows among the warnings.
void report(const std::string& line) {
    if (!line.empty()) Report(Priority::Warning, line);
}

int64_t wallMicroseconds() {
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

AcquisitionThread::AcquisitionThread(BroadcastThread& broadcaster, LabjackThread& labjack, bool logBuoyData,
                                     const char* serialPort, bool realData)
    : _broadcaster(broadcaster), _labjack(labjack), _logging(false), _running(false), _serialPort(serialPort),
      _logBuoyData(logBuoyData), _rawBatteryVoltage(0.0), _rawBatteryCurrent(0.0), _rawRectifiedVoltage(0.0),
      _rawRectifiedCurrent(0.0), _rawConvertedCurrent(0.0), _batteryCurrent(0.0), _batteryVoltage(0.0),
      _rectifiedVoltage(0.0), _rectifiedCurrent(0.0), _convertedCurrent(0.0), _PTO_PowerEnabled(false),
      _realData(realData), _seqNum(0) {}

AcquisitionThread::~AcquisitionThread() {
    Stop();
}

void AcquisitionThread::StartLogging() {
    _running = true;
    _logging.Signal();
}

void AcquisitionThread::StopLogging() { _logging.Reset(); }

void AcquisitionThread::CancelLogging() {
    _running = false;
    _logging.Signal();
}

bool AcquisitionThread::Logging() { return _logging.Test() && _running; }

void AcquisitionThread::CloseLog() {
    MutexLock producer(_producer);
    releaseHeld(true);
    QueueEntry& inQ = _broadcaster.AllocateLogEntry();
    inQ.Command = Shutdown;
    _broadcaster.CommitLogEntry();
}

void* AcquisitionThread::Run(void*) {
    NAV440 nav(_serialPort);
    PtoConnection pto(DeviceAddresses::PtoBox());
    RealtimePriority::Take(RealtimePriority::Sampling);
    try {
        if (_logBuoyData) pto.Open();
        nav.Initialize();
        do {
            _logging.Wait();
            sampleWhileLogging(nav, pto);
        } while (_running);
        CloseLog();
        nav.Close();
    } catch (const SocketException& e) {
        EmergencyExit::Take(e.Description() + "\nCheck connection to PTO");
    }
    return nullptr;
}

void AcquisitionThread::sampleWhileLogging(NAV440& nav, PtoConnection& pto) {
    // A pause is not the unit's silence.
    if (_realData) nav.RestartSilenceClock();
    while (_logging.Test() && _running) {
        _turns.Beat();
        if (_realData) {
            realSample(nav, pto);
        } else {
            cannedSample();
            Thread::Sleep(CannedPeriodMs);
        }
    }
    // A pause or the end: nothing stays held meanwhile.
    if (_logBuoyData) pto.GiveUpHold();
    MutexLock producer(_producer);
    releaseHeld(true);
}

// A rejected packet commits nothing: no slot is taken and no sequence
// number used, so no record ever carries stale or unfilled content.
void AcquisitionThread::realSample(NAV440& nav, PtoConnection& pto) {
    const bool behind = awaitPacket(nav, pto);
    char payload[255];
    if (!acceptPacket(nav, payload)) {
        // A silent or failing line ends any backlog.
        MutexLock producer(_producer);
        report(_hold.CloseGroup());
        releaseHeld(false);
        return;
    }
    // The sample was taken when its packet was read, not when its record
    // is complete.
    const int64_t readMicroseconds = wallMicroseconds();
    const double readSeconds = monotonicSeconds();
    LogEntryRep record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    StoreNavigation(record, payload);
    _PTO_PowerEnabled = _labjack.HotelInfo(_rawBatteryVoltage, _rawBatteryCurrent, _rawRectifiedVoltage,
                                           _rawRectifiedCurrent, _rawConvertedCurrent, _batteryVoltage,
                                           _batteryCurrent, _rectifiedVoltage, _rectifiedCurrent, _convertedCurrent);
    if (_logBuoyData) {
        collectReply(pto);
        // A packet read right after the one before finds that one's request
        // just sent: its reply is awaited briefly, so this sample can ask.
        const double young = pto.YoungRequestLeft();
        if (young > 0) {
            pollfd reply{pto.Descriptor(), POLLIN, 0};
            (void)poll(&reply, 1, static_cast<int>(young * 1000) + 1);
            collectReply(pto);
        }
    }
    const bool awaitingReply = get_PTO_Data(pto, record.PTO);
    logRealData(record);
    holdSample(pto, record, readMicroseconds, readSeconds, awaitingReply, behind);
}

void AcquisitionThread::holdSample(PtoConnection& pto, const LogEntryRep& record, int64_t readMicroseconds,
                                   double readSeconds, bool awaitingReply, bool behind) {
    MutexLock producer(_producer);
    if (_hold.Full()) {
        if (_logBuoyData) pto.GiveUpHold();
        report(_hold.GiveUp());
        releaseHeld(false);
    }
    report(_hold.Add(record, readMicroseconds, readSeconds, static_cast<unsigned int>(record.Ahrs.timeITOW),
                     awaitingReply, behind));
    releaseHeld(false);
}

// Sleeps in poll until a packet's bytes come, the awaited reply comes, or
// the next deadline of the holding area passes; each wake changes what is
// held or ends the wait, so this never spins. True when the packet's bytes
// were waiting already: the reader is behind, in a backlog.
bool AcquisitionThread::awaitPacket(NAV440& nav, PtoConnection& pto) {
    for (;;) {
        if (_logBuoyData) collectReply(pto);
        pollfd line{nav.Descriptor(), POLLIN, 0};
        if (nav.HasBuffered() || poll(&line, 1, 0) > 0) return true;
        {
            // Nothing waits on the line: the newest packet read is as fresh
            // as packets come, and a backlog it ends can be stamped.
            MutexLock producer(_producer);
            const double groupDeadline = _hold.GroupDeadline();
            if (groupDeadline >= 0 && monotonicSeconds() >= groupDeadline) report(_hold.CloseGroup());
            releaseHeld(false);
            if (_hold.Size() == 0) return false;
        }
        double wait = 0.05;
        {
            MutexLock producer(_producer);
            const double groupDeadline = _hold.GroupDeadline();
            if (groupDeadline >= 0) wait = std::min(wait, groupDeadline - monotonicSeconds());
        }
        const double holdEnds = _logBuoyData ? pto.HoldEndsIn() : -1;
        if (holdEnds >= 0) wait = std::min(wait, holdEnds);
        pollfd sources[2] = {{nav.Descriptor(), POLLIN, 0}, {_logBuoyData ? pto.Descriptor() : -1, POLLIN, 0}};
        // Rounded up, so the wait never ends before the deadline it is for.
        const int milliseconds = wait > 0 ? static_cast<int>(wait * 1000) + 1 : 0;
        const int ready = poll(sources, 2, milliseconds);
        if (ready > 0 && sources[0].revents != 0) return false;
    }
}

void AcquisitionThread::collectReply(PtoConnection& pto) {
    PTO_ControllerData reply;
    const PtoConnection::Outcome outcome = pto.Collect(reply);
    if (outcome == PtoConnection::Outcome::Nothing) return;
    const bool answered = outcome == PtoConnection::Outcome::Answered;
    _ptoBox = answered ? PtoBoxState::Answering : PtoBoxState::Silent;
    // The record's piston direction is the one its own reply gives.
    if (answered) {
        _labjack.DeterminePistonMotion(PistonPosition(reply));
        reply.ShuntRelay = static_cast<unsigned short>(_labjack.ReportPistonMotion() != 0 ? 1 : 0);
    }
    MutexLock producer(_producer);
    _hold.Answer(answered ? &reply : nullptr);
}

void AcquisitionThread::releaseHeld(bool all) {
    auto commitOne = [this](const LogEntryRep& record) {
        QueueEntry& inQ = _broadcaster.AllocateLogEntry();
        inQ.Command = WriteToLog;
        inQ.LogData = record;
        inQ.LogData.sequenceNumber = static_cast<unsigned long long>(_seqNum++);
        _broadcaster.CommitLogEntry();
    };
    if (!all) {
        _hold.Release(commitOne);
        return;
    }
    std::string line;
    _hold.ReleaseAll(commitOne, line);
    report(line);
}

void AcquisitionThread::cannedSample() {
    MutexLock producer(_producer);
    QueueEntry& inQ = _broadcaster.AllocateLogEntry();
    logCannedData(inQ);
    commit(inQ);
}

bool AcquisitionThread::acceptPacket(NAV440& nav, char (&payload)[255]) {
    const int16_t packetType = nav.GetPacketType();
    if (packetType != NavigationData1) return false;
    const BigEndian<unsigned short> type(static_cast<unsigned short>(packetType));
    return nav.GetRemainderOfMessage(type, payload) == static_cast<int32_t>(sizeof(N1_Rep));
}

// Only a buoy with its PTO rail on asks the box, and only when no request
// is outstanding. A record without a reply carries zeros in the field.
bool AcquisitionThread::get_PTO_Data(PtoConnection& pto, PTO_ControllerData& ptoData) {
    StorePtoReply(ptoData, nullptr);
    if (!_logBuoyData) return false;
    if (!_PTO_PowerEnabled) {
        _ptoBox = PtoBoxState::PoweredOff;
        return false;
    }
    if (pto.Request()) return true;
    _ptoBox = PtoBoxState::Silent;
    return false;
}

void AcquisitionThread::logRealData(LogEntryRep& record) {
    if (!_logBuoyData) {
        AssemblePlateRecord(record);
        return;
    }
    const HotelValues hotel{_rawBatteryVoltage, _rawBatteryCurrent, _rawRectifiedVoltage, _rawRectifiedCurrent,
                            _rawConvertedCurrent, _batteryVoltage,  _batteryCurrent,      _rectifiedVoltage,
                            _rectifiedCurrent,  _convertedCurrent};
    const Controller::PistonMotion motion = _labjack.ReportPistonMotion();
    // One controller for the whole record, even if the console switches.
    AssembleBuoyRecord(record, hotel, motion, *_labjack._pd.load());
}

void AcquisitionThread::logCannedData(QueueEntry& inQ) {
    inQ.Command = WriteToLog;
    AssembleCannedRecord(inQ.LogData);
}

// A canned record is stamped once it is filled.
void AcquisitionThread::commit(QueueEntry& inQ) {
    TimeStamp now;
    now.Now();
    inQ.LogData.Epoch = now;
    inQ.LogData.sequenceNumber = static_cast<unsigned long long>(_seqNum++);
    _broadcaster.CommitLogEntry();
}
