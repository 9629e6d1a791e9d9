#include "AcquisitionThread.h"

#include <cstring>

#include "DeviceAddresses.h"
#include "EmergencyExit.h"
#include "NAV440.h"
#include "PtoConnection.h"
#include "ScopedLock.h"
#include "SocketException.h"

namespace {

// A canned record about ten times a second.
const uint32_t CannedPeriodMs = 100;

short word(uint16_t bits) { return static_cast<short>(bits); }

BigEndian<double> HotelDataRep::*const HotelFields[10] = {
    &HotelDataRep::RawBatteryVoltage, &HotelDataRep::RawBatteryCurrent,   &HotelDataRep::RawRectifiedVoltage,
    &HotelDataRep::RawRectifiedCurrent, &HotelDataRep::RawConvertedCurrent, &HotelDataRep::BatteryVoltage,
    &HotelDataRep::BatteryCurrent,    &HotelDataRep::RectifiedVoltage,    &HotelDataRep::RectifiedCurrent,
    &HotelDataRep::ConvertedCurrent};

BigEndian<Real> PTO_ControllerDataRep::*const MeasurementFields[8] = {
    &PTO_ControllerDataRep::UpperSpringTemperature, &PTO_ControllerDataRep::LowerSpringTemperature,
    &PTO_ControllerDataRep::SeawaterTemperature,    &PTO_ControllerDataRep::IsothermalTemperature,
    &PTO_ControllerDataRep::UpperSpringPressure,    &PTO_ControllerDataRep::LowerSpringPressure,
    &PTO_ControllerDataRep::LoadCellForce,          &PTO_ControllerDataRep::PistonDistance};

// ScaleFactor .. ComputedPistonSpeed, in record order.
BigEndian<double> LogEntryRep::*const ControllerFields[11] = {
    &LogEntryRep::ScaleFactor,      &LogEntryRep::FudgeFactor,      &LogEntryRep::TargetCurrent,
    &LogEntryRep::TargetStdv,       &LogEntryRep::IntegralInterval, &LogEntryRep::IntegralGain,
    &LogEntryRep::ComputedStdv,     &LogEntryRep::LatchingSpeed,    &LogEntryRep::LatchingDuration,
    &LogEntryRep::LoiterDuration,   &LogEntryRep::ComputedPistonSpeed};

// The fixed controller values of records that carry none: plate records and
// canned test records.
void storeFixedControllerValues(LogEntryRep& r) {
    const double values[11] = {1.0, 2.0, 3.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0};
    for (int k = 0; k < 11; ++k) r.*ControllerFields[k] = values[k];
    r.Controller = 1u;
    r.LatchingControllerState = 2u;
}

}  // namespace

AcquisitionThread::AcquisitionThread(BroadcastThread& broadcaster, LabjackThread& labjack, bool logBuoyData,
                                     const char* serialPort, bool realData)
    : _broadcaster(broadcaster), _labjack(labjack), _logging(false), _running(false), _serialPort(serialPort),
      _logBuoyData(logBuoyData), _rawBatteryVoltage(0.0), _rawBatteryCurrent(0.0), _rawRectifiedVoltage(0.0),
      _rawRectifiedCurrent(0.0), _rawConvertedCurrent(0.0), _batteryCurrent(0.0), _batteryVoltage(0.0),
      _rectifiedVoltage(0.0), _rectifiedCurrent(0.0), _convertedCurrent(0.0), _PTO_PowerEnabled(false),
      _realData(realData) {
    pthread_mutex_init(&_producer, nullptr);
}

AcquisitionThread::~AcquisitionThread() {
    Stop();
    pthread_mutex_destroy(&_producer);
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
    ScopedLock producer(_producer);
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
    ScopedLock producer(_producer);
    QueueEntry& inQ = _broadcaster.AllocateLogEntry();
    std::memcpy(&inQ.LogData.Ahrs, payload, sizeof(N1_Rep));
    _PTO_PowerEnabled = _labjack.HotelInfo(_rawBatteryVoltage, _rawBatteryCurrent, _rawRectifiedVoltage,
                                           _rawRectifiedCurrent, _rawConvertedCurrent, _batteryVoltage,
                                           _batteryCurrent, _rectifiedVoltage, _rectifiedCurrent, _convertedCurrent);
    get_PTO_Data(pto, inQ.LogData.PTO);
    logRealData(inQ);
    commit(inQ, seqNum);
}

void AcquisitionThread::cannedSample(uint64_t& seqNum) {
    ScopedLock producer(_producer);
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
    const bool answered = _PTO_PowerEnabled && pto.Exchange(ptoData);
    _ptoBox = !_PTO_PowerEnabled ? PtoBoxState::PoweredOff : answered ? PtoBoxState::Answering : PtoBoxState::Silent;
    if (answered) {
        _labjack.DeterminePistonMotion(static_cast<Real>(ptoData.PistonDistance));
        return;
    }
    ptoData = PTO_ControllerData();
}

void AcquisitionThread::logRealData(QueueEntry& inQ) {
    inQ.Command = WriteToLog;
    LogEntry& r = inQ.LogData;
    if (!_logBuoyData) {
        r.Hotel = HotelDataRep();
        r.PTO = PTO_ControllerData();
        storeFixedControllerValues(r);
        return;
    }
    const double hotel[10] = {_rawBatteryVoltage, _rawBatteryCurrent, _rawRectifiedVoltage, _rawRectifiedCurrent,
                              _rawConvertedCurrent, _batteryVoltage,  _batteryCurrent,      _rectifiedVoltage,
                              _rectifiedCurrent,  _convertedCurrent};
    for (int k = 0; k < 10; ++k) r.Hotel.*HotelFields[k] = hotel[k];
    r.PTO.ShuntRelay = static_cast<unsigned short>(_labjack.ReportPistonMotion() != 0 ? 1 : 0);
    // One controller for the whole record, even if the console switches.
    const Controller& c = *_labjack._pd.load();
    r.ScaleFactor = c.GetScaleFactor();
    r.FudgeFactor = c.GetFudgeFactor();
    r.TargetCurrent = c.GetTargetCurrent();
    r.TargetStdv = c.GetTargetStandardDeviation();
    r.IntegralInterval = c.GetIntegralInterval();
    r.IntegralGain = c.GetIntegralGain();
    r.ComputedStdv = c.GetComputedStandardDeviation();
    r.LatchingSpeed = c.GetMinimumPistonSpeed();
    r.LatchingDuration = c.GetLatchedTime();
    r.LoiterDuration = c.GetLoiterTime();
    r.ComputedPistonSpeed = c.GetComputedPistonSpeed();
    r.Controller = c.WhichController();
    r.LatchingControllerState = c.InState();
}

void AcquisitionThread::logCannedData(QueueEntry& inQ) {
    inQ.Command = WriteToLog;
    LogEntry& r = inQ.LogData;
    N1_Rep& a = r.Ahrs;
    a.rollAngle = word(0xCAFE);
    a.pitchAngle = word(0xBABE);
    a.yawAngleTrue = word(0xFEED);
    a.xRateCorrected = word(0xFACE);
    a.yRateCorrected = word(2);
    a.zRateCorrected = word(4);
    a.xAccel = word(8);
    a.yAccel = word(16);
    a.zAccel = word(32);
    a.northVelocity = word(64);
    a.eastVelocity = word(128);
    a.downVelocity = word(256);
    a.longitudeGPS = 1048576;
    a.latitudeGPS = 16777216;
    a.altitudeGPS = word(4);
    a.xRateTemperature = word(28);
    a.timeITOW = 0xDEADBEEFu;
    a.statusBits = word(0);

    const double hotel[10] = {3.14159265, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0, 1000.0};
    for (int k = 0; k < 10; ++k) r.Hotel.*HotelFields[k] = hotel[k];
    for (int k = 0; k < 8; ++k) r.PTO.*MeasurementFields[k] = Real(k + 1);
    r.PTO.LoadDumpVoltage = static_cast<unsigned short>(100);
    r.PTO.LoadDumpCurrent = static_cast<unsigned short>(200);
    r.PTO.LoadDumpTemperature = static_cast<unsigned short>(400);
    r.PTO.LoadDumpRelays = static_cast<unsigned short>(0xCAFE);
    r.PTO.ShuntRelay = static_cast<unsigned short>(0xBABE);
    storeFixedControllerValues(r);
}

// The time stamp is taken once all of the sample's data is in.
void AcquisitionThread::commit(QueueEntry& inQ, uint64_t& seqNum) {
    TimeStamp now;
    now.Now();
    inQ.LogData.Epoch = now;
    inQ.LogData.sequenceNumber = static_cast<unsigned long long>(seqNum++);
    _broadcaster.CommitLogEntry();
}
