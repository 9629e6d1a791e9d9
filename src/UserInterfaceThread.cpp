#include "UserInterfaceThread.h"

#include <cerrno>
#include <iostream>
#include <sstream>

#include "ConsoleLink.h"
#include "JournalPriority.h"
#include "SocketException.h"
#include "TCP_ServerSocket.h"
#include "UserInterfaceThreadTemplates.h"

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
            Report(Priority::Info, ConsoleLink::IdleText(idleSeconds));
        else
            Report(Priority::Info, "Console client " + link.Address() + " left without quit");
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

// Each setter stores into every controller it names, whichever is current,
// so a controller selected later starts with the operator's values. The
// control thread takes _pd once per cycle, so one store switches it cleanly
// between two cycles.
const std::vector<UserInterfaceThread::Command>& UserInterfaceThread::commands() {
    using Read = double (*)(const Controller&, const Latching&);
    using Write = void (*)(LabjackThread&, double);
    using Turn = void (*)(UserInterfaceThread&, bool);
    using Select = void (*)(LabjackThread&);
    const auto action = [](const char* name, const char* help, bool buoyOnly, Action what) {
        Command c{};
        c.name = name;
        c.help = help;
        c.kind = Kind::Action;
        c.buoyOnly = buoyOnly;
        c.action = what;
        return c;
    };
    const auto heading = [](const char* help) {
        Command c{};
        c.help = help;
        c.kind = Kind::Heading;
        c.buoyOnly = true;
        return c;
    };
    const auto getter = [](const char* name, const char* help, Applies applies, const char* label, Read read) {
        Command c{};
        c.name = name;
        c.help = help;
        c.kind = Kind::Getter;
        c.buoyOnly = true;
        c.applies = applies;
        c.label = label;
        c.read = read;
        return c;
    };
    const auto setter = [](const char* name, const char* help, Applies applies, Write write) {
        Command c{};
        c.name = name;
        c.help = help;
        c.kind = Kind::Setter;
        c.buoyOnly = true;
        c.applies = applies;
        c.write = write;
        return c;
    };
    const auto onOff = [](const char* name, const char* help, Turn turn, const char* onReply, const char* offReply) {
        Command c{};
        c.name = name;
        c.help = help;
        c.kind = Kind::Switch;
        c.buoyOnly = true;
        c.onReply = onReply;
        c.offReply = offReply;
        c.turn = turn;
        return c;
    };
    const auto select = [](const char* name, const char* help, Select choose) {
        Command c{};
        c.name = name;
        c.help = help;
        c.kind = Kind::Select;
        c.buoyOnly = true;
        c.select = choose;
        return c;
    };
    const Applies All = Applies::Always, Scheduled = Applies::GainScheduledOrLatching,
                  Latched = Applies::LatchingOnly;

    static const std::vector<Command> Commands = {
        action("status", "\r\n status                Returns loads o' useful info", false, Action::Status),
        action("start", "\r\n start                 Start logging Velmora data", false, Action::Start),
        action("stop", "\r\n stop                  Stop logging Velmora data", false, Action::Stop),
        action("?", nullptr, false, Action::Help),
        onOff("IMU", "\r\n IMU <on|off>          Power to the IMU",
              [](UserInterfaceThread& ui, bool on) { ui._labjack.IMU_EnablePower(on); }, "\r\nIMU power on.",
              "\r\nIMU power off."),
        onOff("PTO", "\r\n PTO <on|off>          Power to the PTO controller",
              [](UserInterfaceThread& ui, bool on) { ui._labjack.PTO_EnablePower(on); },
              "\r\nPTO controller power on.", "\r\nPTO controller power off."),
        onOff("INV", "\r\n INV <on|off>          Power to the Inverter",
              [](UserInterfaceThread& ui, bool on) { ui._labjack.INV_EnablePower(on); }, "\r\nINV power on.",
              "\r\nINV power off."),
        getter("getscale", "\r\n getscale              Returns the V/I Table scale factor", All, "Scale = ",
               [](const Controller& c, const Latching&) { return c.GetScaleFactor(); }),
        getter("getfudge", "\r\n getfudge              Returns the V/I Table fudge factor", All, "Fudge = ",
               [](const Controller& c, const Latching&) { return c.GetFudgeFactor(); }),
        getter("getepsilon", "\r\n getepsilon            Returns piston motion epsilon", All, "Epsilon = ",
               [](const Controller& c, const Latching&) { return c.GetEpsilon(); }),
        setter("setscale", "\r\n setscale              Sets the V/I Table scale factor", All,
               [](LabjackThread& lj, double v) {
                   lj._resistive.SetScaleFactor(v);
                   lj._scheduled.SetScaleFactor(v);
                   lj._latching.SetScaleFactor(v);
               }),
        setter("setfudge", "\r\n setfudge              Sets the V/I Table fudge factor", All,
               [](LabjackThread& lj, double v) {
                   lj._resistive.SetFudgeFactor(v);
                   lj._scheduled.SetFudgeFactor(v);
                   lj._latching.SetFudgeFactor(v);
               }),
        setter("setepsilon", "\r\n setepsilon            Sets piston motion epsilon", All,
               [](LabjackThread& lj, double v) {
                   lj._resistive.SetEpsilon(v);
                   lj._scheduled.SetEpsilon(v);
                   lj._latching.SetEpsilon(v);
               }),
        select("setresistive", "\r\n setresistive          Selects resistive control",
               [](LabjackThread& lj) { lj._pd = &lj._resistive; }),
        select("setscheduled", "\r\n setscheduled          Selects gain scheduled control",
               [](LabjackThread& lj) { lj._pd = &lj._scheduled; }),
        select("setlatching", "\r\n setlatching           Selects latching control",
               [](LabjackThread& lj) {
                   lj._latching.ForceNormalOperation();
                   lj._pd = &lj._latching;
               }),
        action("getcontrol", "\r\n getcontrol            Returns the control method", true, Action::GetControl),
        heading("\r\n *** The following commands are for gain scheduled or latching control only. ***"),
        setter("settargetsigma", "\r\n settargetsigma        Set the gain scheduled target stdv of piston position.",
               Scheduled,
               [](LabjackThread& lj, double v) {
                   lj._scheduled.SetTargetStandardDeviation(v);
                   lj._latching.SetTargetStandardDeviation(v);
               }),
        getter("gettargetsigma", "\r\n gettargetsigma        Returns the gain scheduled target stdv of piston position",
               Scheduled, "Target Sigma = ",
               [](const Controller& c, const Latching&) { return c.GetTargetStandardDeviation(); }),
        setter("setintegralgain", "\r\n setintegralgain       Set the gain scheduled integral gain.", Scheduled,
               [](LabjackThread& lj, double v) {
                   lj._scheduled.SetIntegralGain(v);
                   lj._latching.SetIntegralGain(v);
               }),
        getter("getintegralgain", "\r\n getintegralgain       Returns the gain scheduled integral gain.", Scheduled,
               "Integral Gain = ", [](const Controller& c, const Latching&) { return c.GetIntegralGain(); }),
        setter("setintegralinterval", "\r\n setintegralinterval   Set the gain scheduled integral time.", Scheduled,
               [](LabjackThread& lj, double v) {
                   lj._scheduled.SetIntegralInterval(v);
                   lj._latching.SetIntegralInterval(v);
               }),
        getter("getintegralinterval", "\r\n getintegralinterval   Returns the gain scheduled integral time.",
               Scheduled, "Integral Interval = ",
               [](const Controller& c, const Latching&) { return c.GetIntegralInterval(); }),
        setter("setmaxscalefactor", "\r\n setmaxscalefactor     Set max scale factor.", Scheduled,
               [](LabjackThread& lj, double v) {
                   lj._scheduled.SetMaxScaleFactor(v);
                   lj._latching.SetMaxScaleFactor(v);
               }),
        getter("getmaxscalefactor", "\r\n getmaxscalefactor     Get max scale factor.", Scheduled,
               "Max Scale Factor = ", [](const Controller& c, const Latching&) { return c.GetMaxScaleFactor(); }),
        setter("setminscalefactor", "\r\n setminscalefactor     Set min scale factor.", Scheduled,
               [](LabjackThread& lj, double v) {
                   lj._scheduled.SetMinScaleFactor(v);
                   lj._latching.SetMinScaleFactor(v);
               }),
        getter("getminscalefactor", "\r\n getminscalefactor     Get min scale factor.", Scheduled,
               "Min Scale Factor = ", [](const Controller& c, const Latching&) { return c.GetMinScaleFactor(); }),
        heading("\r\n *** The following commands are for latching control only. ***"),
        setter("setpistonspeed", "\r\n setpistonspeed        Set the minimum piston speed to latch.", Latched,
               [](LabjackThread& lj, double v) { lj._latching.SetMinimumPistonSpeed(v); }),
        getter("getpistonspeed", "\r\n getpistonspeed        Get the minimum piston speed.", Latched,
               "Minimum Piston Speed = ",
               [](const Controller&, const Latching& l) { return l.GetMinimumPistonSpeed(); }),
        setter("setresistance", "\r\n setresistance         Set resistance to use when latched.", Latched,
               [](LabjackThread& lj, double v) { lj._latching.SetLatchedResistance(v); }),
        getter("getresistance", "\r\n getresistance         Get the latched resistance.", Latched, "Resistance = ",
               [](const Controller&, const Latching& l) { return l.GetLatchedResistance(); }),
        setter("setlatched", "\r\n setlatched            Set the time to remain latched.", Latched,
               [](LabjackThread& lj, double v) { lj._latching.SetLatchedTime(v); }),
        getter("getlatched", "\r\n getlatched            Get the time to remain latched.", Latched,
               "Time in Latched State = ", [](const Controller&, const Latching& l) { return l.GetLatchedTime(); }),
        setter("setloiter", "\r\n setloiter             Set the to time to loiter after being latched.", Latched,
               [](LabjackThread& lj, double v) { lj._latching.SetLoiterTime(v); }),
        getter("getloiter", "\r\n getloiter             Get the to time to loiter after being latched.", Latched,
               "Time in Loiter State = ", [](const Controller&, const Latching& l) { return l.GetLoiterTime(); }),
        onOff("broadcast", "\r\n broadcast <on|off>    Enable UDP Broadcast Messages",
              [](UserInterfaceThread& ui, bool on) {
                  if (on)
                      ui._broadcastThread.Enable_UDP_Broadcast();
                  else
                      ui._broadcastThread.Disable_UDP_Broadcast();
              },
              "\r\nUDP Broadcasts Enabled.", "\r\nUDP Broadcasts Disabled."),
        action("quit", "\r\n quit                  Exit the User Interface", false, Action::Quit),
        action("shutdown", "\r\n shutdown              Stop logging and terminate the Velmora logger", false,
               Action::Shutdown),
    };
    return Commands;
}

const UserInterfaceThread::Command* UserInterfaceThread::findCommand(const std::string& word) const {
    for (const Command& command : commands())
        if (command.name != nullptr && word == command.name && (_ImOnTheSurface || !command.buoyOnly))
            return &command;
    return nullptr;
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
