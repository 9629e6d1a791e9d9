#include "UserInterfaceThread.h"

#include <cerrno>
#include <iostream>
#include <sstream>

#include "ConsoleLink.h"
#include "SocketException.h"
#include "TCP_ServerSocket.h"
#include "UserInterfaceCommands.h"

UserInterfaceThread::UserInterfaceThread(uint16_t userInterfacePort, AcquisitionThread& at, BroadcastThread& bt,
                                         LabjackThread& lt, bool logBuoyData, bool logOnStart, bool realData,
                                         const char*)
    : _telnetPort(userInterfacePort), _acquisitionThread(at), _broadcastThread(bt), _labjack(lt),
      _ImOnTheSurface(logBuoyData), _GoManGo(logOnStart), _logging(true), _realData(realData), position(0) {}

namespace {

// Errors of one connection that died before it was taken: the listener is fine.
bool transientAcceptError(int error) {
    return error == EINTR || error == ECONNABORTED || error == EPROTO || error == ENETDOWN || error == ENONET ||
           error == EHOSTDOWN || error == EHOSTUNREACH || error == ENETUNREACH || error == ENOPROTOOPT ||
           error == EOPNOTSUPP;
}

}  // namespace

// The listener lives only while one client is served: a client that connects
// meanwhile waits in the backlog and is dropped when it closes.
void* UserInterfaceThread::Run(void*) {
    TCP_ServerSocket newSocket;
    if (_GoManGo) _acquisitionThread.StartLogging();
    const int idleSeconds = ConsoleLink::IdleSeconds();
    try {
        do {
            TCP_ServerSocket server(_telnetPort);
            acceptClient(server, newSocket);
            serveClient(newSocket, idleSeconds);
            newSocket.Close();
        } while (_logging);
    } catch (const SocketException& e) {
        std::cout << "Exception was caught:" << e.Description() << "\nExiting.\n" << std::flush;
        _acquisitionThread.CancelLogging();
    }
    return nullptr;
}

void UserInterfaceThread::acceptClient(TCP_ServerSocket& server, TCP_ServerSocket& client) {
    for (;;) {
        try {
            server.Accept(client);
            return;
        } catch (const SocketException&) {
            if (!transientAcceptError(errno)) throw;
        }
    }
}

// A client that goes without quit ends its own session only; logging goes on
// for the next client.
void UserInterfaceThread::serveClient(TCP_ServerSocket& client, int idleSeconds) {
    ConsoleLink link(client, idleSeconds);
    try {
        processCommands(link);
    } catch (const ConsoleClientGone& gone) {
        if (gone.idle)
            std::cerr << ConsoleLink::IdleText(idleSeconds) + "\n" << std::flush;
        else
            std::cerr << "Console client " + link.Address() + " left without quit\n" << std::flush;
    }
}

std::string UserInterfaceThread::nextToken(const std::string& line, const std::string& delim, size_t& first) {
    const size_t last = line.find_first_of(delim, first);
    std::string token = line.substr(first, last);
    first = last;
    return token;
}

std::string UserInterfaceThread::number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string UserInterfaceThread::firstWord(const std::string& text) {
    std::istringstream input(text);
    std::string word;
    input >> word;
    return word;
}

const UserInterfaceThread::Getter* UserInterfaceThread::findGetter(const std::string& command) {
    static const Getter Getters[] = {
        {"getscale", "Scale = ", Applies::Always,
         [](const Controller& c, const Latching&) { return c.GetScaleFactor(); }},
        {"getfudge", "Fudge = ", Applies::Always,
         [](const Controller& c, const Latching&) { return c.GetFudgeFactor(); }},
        {"getepsilon", "Epsilon = ", Applies::Always,
         [](const Controller& c, const Latching&) { return c.GetEpsilon(); }},
        {"gettargetsigma", "Target Sigma = ", Applies::GainScheduledOrLatching,
         [](const Controller& c, const Latching&) { return c.GetTargetStandardDeviation(); }},
        {"getintegralgain", "Integral Gain = ", Applies::GainScheduledOrLatching,
         [](const Controller& c, const Latching&) { return c.GetIntegralGain(); }},
        {"getintegralinterval", "Integral Interval = ", Applies::GainScheduledOrLatching,
         [](const Controller& c, const Latching&) { return c.GetIntegralInterval(); }},
        {"getmaxscalefactor", "Max Scale Factor = ", Applies::GainScheduledOrLatching,
         [](const Controller& c, const Latching&) { return c.GetMaxScaleFactor(); }},
        {"getminscalefactor", "Min Scale Factor = ", Applies::GainScheduledOrLatching,
         [](const Controller& c, const Latching&) { return c.GetMinScaleFactor(); }},
        {"getpistonspeed", "Minimum Piston Speed = ", Applies::LatchingOnly,
         [](const Controller&, const Latching& l) { return l.GetMinimumPistonSpeed(); }},
        {"getresistance", "Resistance = ", Applies::LatchingOnly,
         [](const Controller&, const Latching& l) { return l.GetLatchedResistance(); }},
        {"getlatched", "Time in Latched State = ", Applies::LatchingOnly,
         [](const Controller&, const Latching& l) { return l.GetLatchedTime(); }},
        {"getloiter", "Time in Loiter State = ", Applies::LatchingOnly,
         [](const Controller&, const Latching& l) { return l.GetLoiterTime(); }},
    };
    for (const Getter& getter : Getters)
        if (command == getter.command) return &getter;
    return nullptr;
}

// Each setter stores into every controller it names, whichever is current,
// so a controller selected later starts with the operator's values.
const UserInterfaceThread::Setter* UserInterfaceThread::findSetter(const std::string& command) {
    static const Setter Setters[] = {
        {"setscale",
         [](LabjackThread& lj, double v) {
             lj._resistive.SetScaleFactor(v);
             lj._scheduled.SetScaleFactor(v);
             lj._latching.SetScaleFactor(v);
         }},
        {"setfudge",
         [](LabjackThread& lj, double v) {
             lj._resistive.SetFudgeFactor(v);
             lj._scheduled.SetFudgeFactor(v);
             lj._latching.SetFudgeFactor(v);
         }},
        {"setepsilon",
         [](LabjackThread& lj, double v) {
             lj._resistive.SetEpsilon(v);
             lj._scheduled.SetEpsilon(v);
             lj._latching.SetEpsilon(v);
         }},
        {"settargetsigma",
         [](LabjackThread& lj, double v) {
             lj._scheduled.SetTargetStandardDeviation(v);
             lj._latching.SetTargetStandardDeviation(v);
         }},
        {"setintegralgain",
         [](LabjackThread& lj, double v) {
             lj._scheduled.SetIntegralGain(v);
             lj._latching.SetIntegralGain(v);
         }},
        {"setintegralinterval",
         [](LabjackThread& lj, double v) {
             lj._scheduled.SetIntegralInterval(v);
             lj._latching.SetIntegralInterval(v);
         }},
        {"setmaxscalefactor",
         [](LabjackThread& lj, double v) {
             lj._scheduled.SetMaxScaleFactor(v);
             lj._latching.SetMaxScaleFactor(v);
         }},
        {"setminscalefactor",
         [](LabjackThread& lj, double v) {
             lj._scheduled.SetMinScaleFactor(v);
             lj._latching.SetMinScaleFactor(v);
         }},
        {"setpistonspeed", [](LabjackThread& lj, double v) { lj._latching.SetMinimumPistonSpeed(v); }},
        {"setresistance", [](LabjackThread& lj, double v) { lj._latching.SetLatchedResistance(v); }},
        {"setlatched", [](LabjackThread& lj, double v) { lj._latching.SetLatchedTime(v); }},
        {"setloiter", [](LabjackThread& lj, double v) { lj._latching.SetLoiterTime(v); }},
    };
    for (const Setter& setter : Setters)
        if (command == setter.command) return &setter;
    return nullptr;
}

const UserInterfaceThread::Switch* UserInterfaceThread::findSwitch(const std::string& command) {
    static const Switch Switches[] = {
        {"IMU", [](UserInterfaceThread& ui, bool on) { ui._labjack.IMU_EnablePower(on); }, "\r\nIMU power on.",
         "\r\nIMU power off."},
        {"PTO", [](UserInterfaceThread& ui, bool on) { ui._labjack.PTO_EnablePower(on); },
         "\r\nPTO controller power on.", "\r\nPTO controller power off."},
        {"INV", [](UserInterfaceThread& ui, bool on) { ui._labjack.INV_EnablePower(on); }, "\r\nINV power on.",
         "\r\nINV power off."},
        {"broadcast",
         [](UserInterfaceThread& ui, bool on) {
             if (on)
                 ui._broadcastThread.Enable_UDP_Broadcast();
             else
                 ui._broadcastThread.Disable_UDP_Broadcast();
         },
         "\r\nUDP Broadcasts Enabled.", "\r\nUDP Broadcasts Disabled."},
    };
    for (const Switch& onOff : Switches)
        if (command == onOff.command) return &onOff;
    return nullptr;
}

// The control thread takes _pd once per cycle, so one store switches it
// cleanly between two cycles.
bool UserInterfaceThread::selectController(const std::string& command) {
    if (command == "setresistive") {
        _labjack._pd = &_labjack._resistive;
    } else if (command == "setscheduled") {
        _labjack._pd = &_labjack._scheduled;
    } else if (command == "setlatching") {
        _labjack._latching.ForceNormalOperation();
        _labjack._pd = &_labjack._latching;
    } else {
        return false;
    }
    return true;
}

bool UserInterfaceThread::appliesNow(Applies applies, const Controller* current) const {
    switch (applies) {
        case Applies::GainScheduledOrLatching:
            return current == &_labjack._scheduled || current == &_labjack._latching;
        case Applies::LatchingOnly:
            return current == &_labjack._latching;
        case Applies::Always:
            break;
    }
    return true;
}

std::string UserInterfaceThread::hotelReport() const {
    double rawBatteryVoltage, rawBatteryCurrent, rawRectifiedVoltage, rawRectifiedCurrent, rawConvertedCurrent;
    double batteryVoltage, batteryCurrent, rectifiedVoltage, rectifiedCurrent, convertedCurrent;
    _labjack.HotelInfo(rawBatteryVoltage, rawBatteryCurrent, rawRectifiedVoltage, rawRectifiedCurrent,
                       rawConvertedCurrent, batteryVoltage, batteryCurrent, rectifiedVoltage, rectifiedCurrent,
                       convertedCurrent);
    std::ostringstream report;
    report << "\r\n******************** RAW   ******************************"
           << "\r\nRaw Battery Voltage   = " << rawBatteryVoltage << "V"
           << "\r\nRaw Battery Current   = " << rawBatteryCurrent << "V"
           << "\r\nRaw Rectified Voltage = " << rawRectifiedVoltage << "V"
           << "\r\nRaw Rectified Current = " << rawRectifiedCurrent << "V"
           << "\r\nRaw Converted Current = " << rawConvertedCurrent << "V"
           << "\r\n******************* SCALED ******************************"
           << "\r\nBattery Voltage       = " << batteryVoltage << "V"
           << "\r\nBattery Current       = " << batteryCurrent << "A"
           << "\r\nRectified Voltage     = " << rectifiedVoltage << "V"
           << "\r\nRectified Current     = " << rectifiedCurrent << "A"
           << "\r\nConverted Current     = " << convertedCurrent << "A"
           << "\r\n*********************************************************";
    return report.str();
}
