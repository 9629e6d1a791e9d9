#include "AcquisitionThread.h"

#include "DeviceAddresses.h"
#include "EmergencyExit.h"
#include "NAV440.h"
#include "PtoConnection.h"
#include "RecordAssembly.h"
#include "SocketException.h"

namespace {

// A canned record about ten times a second.
const uint32_t CannedPeriodMs = 100;

}  // namespace

AcquisitionThread::AcquisitionThread(BroadcastThread& broadcaster, LabjackThread& labjack, bool logBuoyData,
                                     const char* serialPort, bool realData)
    : _broadcaster(broadcaster), _labjack(labjack), _logging(false), _running(false), _serialPort(serialPort),
      _logBuoyData(logBuoyData), _rawBatteryVoltage(0.0), _rawBatteryCurrent(0.0), _rawRectifiedVoltage(0.0),
      _rawRectifiedCurrent(0.0), _rawConvertedCurrent(0.0), _batteryCurrent(0.0), _batteryVoltage(0.0),
      _rectifiedVoltage(0.0), _rectifiedCurrent(0.0), _convertedCurrent(0.0), _PTO_PowerEnabled(false),
      _realData(realData) {}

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
    QueueEntry& inQ = _broadcaster.AllocateLogEntry();
    inQ.Command = Shutdown;
    _broadcaster.CommitLogEntry();
}

void* AcquisitionThread::Run(void*) {
    NAV440 nav(_serialPort);
    PtoConnection pto(DeviceAddresses::PtoBox());
    uint64_t seqNum = 0;
    try {
        if (_logBuoyData) pto.Open();
        nav.Initialize();
        do {
            _logging.Wait();
            sampleWhileLogging(nav, pto, seqNum);
        } while (_running);
        CloseLog();
        nav.Close();
    } catch (const SocketException& e) {
        EmergencyExit::Take(e.Description() + "\nCheck connection to PTO");
    }
    return nullptr;
}

void AcquisitionThread::sampleWhileLogging(NAV440& nav, PtoConnection& pto, uint64_t& seqNum) {
    // A pause is not the unit's silence.
    if (_realData) nav.RestartSilenceClock();
    while (_logging.Test() && _running) {
        _turns.Beat();
        if (_realData) {
            realSample(nav, pto, seqNum);
        } else {
            cannedSample(seqNum);
            Thread::Sleep(CannedPeriodMs);
        }
    }
}

// A rejected packet commits nothing: no slot is taken and no sequence
// number used, so no record ever carries stale or unfilled content.
void AcquisitionThread::realSample(NAV440& nav, PtoConnection& pto, uint64_t& seqNum) {
    char payload[255];
    if (!acceptPacket(nav, payload)) return;
    MutexLock producer(_producer);
    QueueEntry& inQ = _broadcaster.AllocateLogEntry();
    StoreNavigation(inQ.LogData, payload);
    _PTO_PowerEnabled = _labjack.HotelInfo(_rawBatteryVoltage, _rawBatteryCurrent, _rawRectifiedVoltage,
                                           _rawRectifiedCurrent, _rawConvertedCurrent, _batteryVoltage,
                                           _batteryCurrent, _rectifiedVoltage, _rectifiedCurrent, _convertedCurrent);
    get_PTO_Data(pto, inQ.LogData.PTO);
    logRealData(inQ);
    commit(inQ, seqNum);
}

void AcquisitionThread::cannedSample(uint64_t& seqNum) {
    MutexLock producer(_producer);
    QueueEntry& inQ = _broadcaster.AllocateLogEntry();
    logCannedData(inQ);
    commit(inQ, seqNum);
}

bool AcquisitionThread::acceptPacket(NAV440& nav, char (&payload)[255]) {
    const int16_t packetType = nav.GetPacketType();
    if (packetType != NavigationData1) return false;
    const BigEndian<unsigned short> type(static_cast<unsigned short>(packetType));
    return nav.GetRemainderOfMessage(type, payload) == static_cast<int32_t>(sizeof(N1_Rep));
}

// Only a buoy with its PTO rail on asks the box. Without this sample's whole
// reply in time the field stays zero and no piston position is reported.
void AcquisitionThread::get_PTO_Data(PtoConnection& pto, PTO_ControllerData& ptoData) {
    if (!_logBuoyData) return;
    PTO_ControllerData reply;
    const bool answered = _PTO_PowerEnabled && pto.Exchange(reply);
    _ptoBox = !_PTO_PowerEnabled ? PtoBoxState::PoweredOff : answered ? PtoBoxState::Answering : PtoBoxState::Silent;
    StorePtoReply(ptoData, answered ? &reply : nullptr);
    if (answered) _labjack.DeterminePistonMotion(PistonPosition(ptoData));
}

void AcquisitionThread::logRealData(QueueEntry& inQ) {
    inQ.Command = WriteToLog;
    if (!_logBuoyData) {
        AssemblePlateRecord(inQ.LogData);
        return;
    }
    const HotelValues hotel{_rawBatteryVoltage, _rawBatteryCurrent, _rawRectifiedVoltage, _rawRectifiedCurrent,
                            _rawConvertedCurrent, _batteryVoltage,  _batteryCurrent,      _rectifiedVoltage,
                            _rectifiedCurrent,  _convertedCurrent};
    const Controller::PistonMotion motion = _labjack.ReportPistonMotion();
    // One controller for the whole record, even if the console switches.
    AssembleBuoyRecord(inQ.LogData, hotel, motion, *_labjack._pd.load());
}

void AcquisitionThread::logCannedData(QueueEntry& inQ) {
    inQ.Command = WriteToLog;
    AssembleCannedRecord(inQ.LogData);
}

// The time stamp is taken once all of the sample's data is in.
void AcquisitionThread::commit(QueueEntry& inQ, uint64_t& seqNum) {
    TimeStamp now;
    now.Now();
    inQ.LogData.Epoch = now;
    inQ.LogData.sequenceNumber = static_cast<unsigned long long>(seqNum++);
    _broadcaster.CommitLogEntry();
}
