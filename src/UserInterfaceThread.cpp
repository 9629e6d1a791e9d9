/*
 * Runs the logger's console over TCP. Run opens a listener or takes the one it was given, then
 * accepts one client at a time and serves it until it quits, drops, idles, is taken over or shuts
 * down; only a shutdown ends the loop. While a client is awaited or served, tick journals due
 * reminders, and takeOverIfHeld ends a session left quiet for the held time when another client is
 * waiting. commands() describes each command once, with its help text, controller rules, range and
 * function pointers into the LabjackThread controllers. findCommand, appliesNow, refusalOf and
 * settingNow consult that table.
 */
#include "UserInterfaceThread.h"

#include <cerrno>
#include <iostream>
#include <sstream>
#include <thread>

#include "ConsoleLink.h"
#include "JournalPriority.h"
#include "ConsoleStop.h"
#include "DeviceAddresses.h"
#include "SocketException.h"
#include "TCP_ServerSocket.h"
#include "UserInterfaceThreadTemplates.h"

// Keeps references to the acquisition, broadcast and Labjack threads. _logging starts true so Run
// keeps serving clients until a shutdown. The held and reminder limits get their compiled values
// here and are looked up again in Run.
UserInterfaceThread::UserInterfaceThread(uint16_t userInterfacePort, AcquisitionThread& at, BroadcastThread& bt,
                                         LabjackThread& lt, bool logBuoyData, bool logOnStart, bool realData,
                                         const char*, TCP_ServerSocket* listener)
    : _telnetPort(userInterfacePort), _acquisitionThread(at), _broadcastThread(bt), _labjack(lt),
      _ImOnTheSurface(logBuoyData), _GoManGo(logOnStart), _logging(true), _realData(realData), position(0),
      _listener(listener), _lastCommand(Clock::now()), _heldSeconds(HeldLimitSeconds),
      _reminderSeconds(ConsoleStop::ReminderLimitSeconds) {}

namespace {

// Errors of one connection that died before it was taken: the listener is fine.
bool transientAcceptError(int error) {
    // Any of these makes acceptClient wait again at once, with no report and no pause. Any other
    // error counts toward a failing streak.
    return error == EINTR || error == ECONNABORTED || error == EPROTO || error == ENETDOWN || error == ENONET ||
           error == EHOSTDOWN || error == EHOSTUNREACH || error == ENETUNREACH || error == ENOPROTOOPT ||
           error == EOPNOTSUPP;
}

// How long one wait for a client lasts before the console looks at its
// reminders again, and the pause between two accepts that failed.
const double AcceptWaitSeconds = 1.0;
const std::chrono::seconds AcceptRetryPause{1};

}  // namespace

// Returns a newly allocated listener, or nullptr with failure set to a line naming the address,
// the port and the socket error's description.
TCP_ServerSocket* UserInterfaceThread::Listen(const std::string& address, uint16_t port, std::string& failure) {
    try {
        return new TCP_ServerSocket(address, port);
    } catch (const SocketException& e) {
        failure = "Console cannot listen on " + address + ":" + std::to_string(port) + ": " + e.Description();
        return nullptr;
    }
}

// The listener stays open from start to end, so a client that connects while
// another is served waits in the backlog and is greeted next, and no other
// program can take the port between two sessions.
void* UserInterfaceThread::Run(void*) {
    // A listener passed to the constructor is used as is; otherwise one is opened here on the
    // console address. If no listener can be opened, logging is cancelled too, so acquisition does
    // not run without a console.
    if (_listener == nullptr) {
        std::string failure;
        _listener = Listen(DeviceAddresses::Console(), _telnetPort, failure);
        if (_listener == nullptr) {
            std::cout << "Exception was caught:" << failure << "\nExiting.\n" << std::flush;
            _acquisitionThread.CancelLogging();
            return nullptr;
        }
    }
    // Read once before the first session, so every session and every takeover check uses the same
    // limits.
    _heldSeconds = ConsoleLink::ShortenedSeconds("LOGGER_CONSOLE_HELD_SECONDS", HeldLimitSeconds);
    _reminderSeconds =
        ConsoleLink::ShortenedSeconds("LOGGER_CONSOLE_REMINDER_SECONDS", ConsoleStop::ReminderLimitSeconds);
    TCP_ServerSocket newSocket;
    // _GoManGo starts logging before any client connects.
    if (_GoManGo) _acquisitionThread.StartLogging();
    const int idleSeconds = ConsoleLink::IdleSeconds();
    // The do/while serves at least one client. Only a confirmed shutdown clears _logging, so quit,
    // a drop or a takeover loops back to accept. The same socket object is reused and closed after
    // each session.
    do {
        acceptClient(newSocket);
        serveClient(newSocket, idleSeconds);
        newSocket.Close();
    } while (_logging);
    return nullptr;
}

// A failing accept (no descriptor left, no memory) is said once per streak
// and tried again every second: the console comes back by itself once the
// cause is gone, and logging never depends on it.
void UserInterfaceThread::acceptClient(TCP_ServerSocket& client) {
    // failing is local to this call, so a streak ends at the next successful accept, and a later
    // streak is reported again.
    bool failing = false;
    for (;;) {
        // tick runs before each wait, so while no client is connected a reminder is noticed within
        // about AcceptWaitSeconds of falling due.
        tick();
        if (!_listener->ConnectionWaiting(AcceptWaitSeconds)) continue;
        try {
            _listener->Accept(client);
            return;
        } catch (const SocketException& e) {
            if (transientAcceptError(e.Error())) continue;
            if (!failing)
                Report(Priority::Warning,
                       "Console cannot accept a client: " + e.Description() + "; trying again every second");
            failing = true;
            std::this_thread::sleep_for(AcceptRetryPause);
        }
    }
}

// A client that goes without quit ends its own session only; logging goes on
// for the next client.
void UserInterfaceThread::serveClient(TCP_ServerSocket& client, int idleSeconds) {
    // The link runs this callback, so reminders and takeover checks go on during a session. A
    // SessionHeld thrown from takeOverIfHeld comes out of processCommands and is caught below.
    ConsoleLink link(client, idleSeconds, [this] {
        tick();
        takeOverIfHeld();
    });
    _client = link.Address();
    // The held time counts from the connection, so a new client gets the full _heldSeconds before
    // a waiting one can take over.
    _lastCommand = Clock::now();
    trail("Console client " + _client + " connected");
    std::string end;
    try {
        processCommands(link);
        // Reaching here means quit or a confirmed shutdown, and _logging tells the two apart.
        end = _logging ? "quit" : "closed: shutdown";
    } catch (const ConsoleClientGone& gone) {
        end = gone.idle ? "closed: idle for " + ConsoleLink::Span(idleSeconds) : "left without quit";
    } catch (const SessionHeld&) {
        end = "closed: no command for " + ConsoleLink::Span(_heldSeconds);
        // Told as a last line; a client too far gone to take it changes nothing.
        (void)client.Send("\r\nConsole " + end + "\r\n");
    }
    // Every session, however it ended, leaves one journal line naming the client and the reason.
    trail("Console client " + _client + " " + end);
}

void UserInterfaceThread::tick() {
    // An empty string means no reminder is due.
    const std::string reminder = ConsoleStop::ReminderDue(Clock::now(), _reminderSeconds);
    if (!reminder.empty()) trail(reminder);
}

// Only a client that waits takes a held session over: alone, an operator
// may keep the console as long as the idle time allows.
void UserInterfaceThread::takeOverIfHeld() {
    // Both conditions must hold. With _heldSeconds at 300, a client waiting after 200 s of silence
    // keeps waiting, while at 300 s it takes over. ConnectionWaiting(0) polls rather than waiting.
    if (Clock::now() - _lastCommand < std::chrono::seconds(_heldSeconds)) return;
    if (_listener != nullptr && _listener->ConnectionWaiting(0)) throw SessionHeld{};
}

// Changes made on the console are what an operator looks for in the journal.
void UserInterfaceThread::trail(const std::string& line) { Report(Priority::Notice, line); }

// by("setscale 5") gives "Console " followed by the client's address, ": " and "setscale 5".
std::string UserInterfaceThread::by(const std::string& what) const { return "Console " + _client + ": " + what; }

std::string UserInterfaceThread::refusalOf(const Command& setter, double value) const {
    // The range test is written negated so that a NaN, which fails every comparison, is refused as
    // well. For example, setscale 0.001 gives "Argument out of range (0.01 .. 1000)".
    if (!(value >= setter.low && value <= setter.high))
        return "\r\n Argument out of range (" + number(setter.low) + " .. " + number(setter.high) + ")";
    // The cross checks compare against the gain scheduled controller's current limits, keeping min
    // at or below max. With max at 10, setminscalefactor 12 is refused, and with min at 5,
    // setmaxscalefactor 3 is refused.
    if (setter.bound == Bound::AtMostMaxScale && value > _labjack._scheduled.GetMaxScaleFactor())
        return "\r\n Argument above Max Scale Factor (" + number(_labjack._scheduled.GetMaxScaleFactor()) + ")";
    if (setter.bound == Bound::AtLeastMinScale && value < _labjack._scheduled.GetMinScaleFactor())
        return "\r\n Argument below Min Scale Factor (" + number(_labjack._scheduled.GetMinScaleFactor()) + ")";
    // An empty string means the value may be stored.
    return "";
}

double UserInterfaceThread::settingNow(const Command& setter) const {
    // Reads the value through the getter named by getterName. When that getter does not apply to
    // the current controller, the gain scheduled controller is read instead. Latching-only getters
    // take their value from the latching argument either way.
    const Command* getter = findCommand(setter.getterName);
    const Controller* const current = _labjack._pd;
    const Controller& shown = appliesNow(getter->applies, current) ? *current : _labjack._scheduled;
    return getter->read(shown, _labjack._latching);
}

std::string UserInterfaceThread::nextToken(const std::string& line, const std::string& delim, size_t& first) {
    // Moves first to the first delimiter at or after it, or to npos when none follows. With first
    // at 0 on "setscale 5" and " \t\r\n", the token is "setscale" and first becomes 8.
    const size_t last = line.find_first_of(delim, first);
    std::string token = line.substr(first, last);
    first = last;
    return token;
}

std::string UserInterfaceThread::number(double value) {
    std::ostringstream text;
    // Uses default stream formatting with six significant digits: 0.01 prints "0.01", 1e-5 prints
    // "1e-05" and 86400 prints "86400".
    text << value;
    return text.str();
}

std::string UserInterfaceThread::firstWord(const std::string& text) {
    // Skips leading whitespace and returns the first run of non-whitespace, or an empty string for
    // a blank line: "  yes please" gives "yes".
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
    using IsOn = bool (*)(UserInterfaceThread&);
    using Select = void (*)(LabjackThread&);
    // Each builder value-initialises a Command, so fields its kind does not use stay null or zero.
    // A heading therefore keeps a null name, and findCommand never matches it.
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
    // A setter takes only values in [low, high], the range in which its
    // controllers can work; getterName shows the value it sets.
    const auto setter = [](const char* name, const char* help, Applies applies, Write write, double low,
                           double high, const char* getterName, Bound bound = Bound::None) {
        Command c{};
        c.name = name;
        c.help = help;
        c.kind = Kind::Setter;
        c.buoyOnly = true;
        c.applies = applies;
        c.write = write;
        c.low = low;
        c.high = high;
        c.getterName = getterName;
        c.bound = bound;
        return c;
    };
    const auto onOff = [](const char* name, const char* help, Turn turn, IsOn isOn, const char* onReply,
                          const char* offReply) {
        Command c{};
        c.name = name;
        c.help = help;
        c.kind = Kind::Switch;
        c.buoyOnly = true;
        c.onReply = onReply;
        c.offReply = offReply;
        c.turn = turn;
        c.isOn = isOn;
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

    // Built on the first call and shared by every later one. The captureless lambdas convert to
    // the plain function pointers the fields hold. findCommand returns the first entry whose name
    // matches.
    static const std::vector<Command> Commands = {
        action("status", "\r\n status                Returns loads o' useful info", false, Action::Status),
        action("start", "\r\n start                 Start logging Velmora data", false, Action::Start),
        action("stop", "\r\n stop                  Stop logging Velmora data", false, Action::Stop),
        action("?", nullptr, false, Action::Help),
        onOff("IMU", "\r\n IMU <on|off>          Power to the IMU",
              [](UserInterfaceThread& ui, bool on) { ui._labjack.IMU_EnablePower(on); },
              [](UserInterfaceThread& ui) { return ui._labjack.Query_IMU_Power(); }, "\r\nIMU power on.",
              "\r\nIMU power off."),
        onOff("PTO", "\r\n PTO <on|off>          Power to the PTO controller",
              [](UserInterfaceThread& ui, bool on) { ui._labjack.PTO_EnablePower(on); },
              [](UserInterfaceThread& ui) { return ui._labjack.Query_PTO_Power(); }, "\r\nPTO controller power on.",
              "\r\nPTO controller power off."),
        onOff("INV", "\r\n INV <on|off>          Power to the Inverter",
              [](UserInterfaceThread& ui, bool on) { ui._labjack.INV_EnablePower(on); },
              [](UserInterfaceThread& ui) { return ui._labjack.Query_INV_Power(); }, "\r\nINV power on.",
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
               }, 0.01, 1000, "getscale"),
        setter("setfudge", "\r\n setfudge              Sets the V/I Table fudge factor", All,
               [](LabjackThread& lj, double v) {
                   lj._resistive.SetFudgeFactor(v);
                   lj._scheduled.SetFudgeFactor(v);
                   lj._latching.SetFudgeFactor(v);
               }, 0.01, 100, "getfudge"),
        setter("setepsilon", "\r\n setepsilon            Sets piston motion epsilon", All,
               [](LabjackThread& lj, double v) {
                   lj._resistive.SetEpsilon(v);
                   lj._scheduled.SetEpsilon(v);
                   lj._latching.SetEpsilon(v);
               }, 1e-5, 1, "getepsilon"),
        select("setresistive", "\r\n setresistive          Selects resistive control",
               [](LabjackThread& lj) { lj._pd = &lj._resistive; }),
        select("setscheduled", "\r\n setscheduled          Selects gain scheduled control",
               [](LabjackThread& lj) { lj._pd = &lj._scheduled; }),
        select("setlatching", "\r\n setlatching           Selects latching control",
               [](LabjackThread& lj) {
                   // The latching controller is forced back to normal operation before _pd points
                   // at it, so the control thread starts using it from that state.
                   lj._latching.ForceNormalOperation();
                   lj._pd = &lj._latching;
               }),
        action("getcontrol", "\r\n getcontrol            Returns the control method", true, Action::GetControl),
        heading("\r\n *** The following commands are for gain scheduled or latching control only. ***"),
        setter("settargetsigma", "\r\n settargetsigma        Set the gain scheduled target stdv of piston position.",
               Scheduled,
               [](LabjackThread& lj, double v) {
                   // This and the other Scheduled setters store only into the gain scheduled and
                   // latching controllers, leaving the resistive one unchanged.
                   lj._scheduled.SetTargetStandardDeviation(v);
                   lj._latching.SetTargetStandardDeviation(v);
               }, 0.01, 100, "gettargetsigma"),
        getter("gettargetsigma", "\r\n gettargetsigma        Returns the gain scheduled target stdv of piston position",
               Scheduled, "Target Sigma = ",
               [](const Controller& c, const Latching&) { return c.GetTargetStandardDeviation(); }),
        setter("setintegralgain", "\r\n setintegralgain       Set the gain scheduled integral gain.", Scheduled,
               [](LabjackThread& lj, double v) {
                   lj._scheduled.SetIntegralGain(v);
                   lj._latching.SetIntegralGain(v);
               }, 1e-6, 1, "getintegralgain"),
        getter("getintegralgain", "\r\n getintegralgain       Returns the gain scheduled integral gain.", Scheduled,
               "Integral Gain = ", [](const Controller& c, const Latching&) { return c.GetIntegralGain(); }),
        setter("setintegralinterval", "\r\n setintegralinterval   Set the gain scheduled integral time.", Scheduled,
               [](LabjackThread& lj, double v) {
                   lj._scheduled.SetIntegralInterval(v);
                   lj._latching.SetIntegralInterval(v);
               }, 0.005, 86400, "getintegralinterval"),
        getter("getintegralinterval", "\r\n getintegralinterval   Returns the gain scheduled integral time.",
               Scheduled, "Integral Interval = ",
               [](const Controller& c, const Latching&) { return c.GetIntegralInterval(); }),
        setter("setmaxscalefactor", "\r\n setmaxscalefactor     Set max scale factor.", Scheduled,
               [](LabjackThread& lj, double v) {
                   // With Bound::AtLeastMinScale, refusalOf rejects a max below the current min.
                   // setminscalefactor is bound the other way.
                   lj._scheduled.SetMaxScaleFactor(v);
                   lj._latching.SetMaxScaleFactor(v);
               }, 0.01, 1000, "getmaxscalefactor", Bound::AtLeastMinScale),
        getter("getmaxscalefactor", "\r\n getmaxscalefactor     Get max scale factor.", Scheduled,
               "Max Scale Factor = ", [](const Controller& c, const Latching&) { return c.GetMaxScaleFactor(); }),
        setter("setminscalefactor", "\r\n setminscalefactor     Set min scale factor.", Scheduled,
               [](LabjackThread& lj, double v) {
                   lj._scheduled.SetMinScaleFactor(v);
                   lj._latching.SetMinScaleFactor(v);
               }, 0.01, 1000, "getminscalefactor", Bound::AtMostMaxScale),
        getter("getminscalefactor", "\r\n getminscalefactor     Get min scale factor.", Scheduled,
               "Min Scale Factor = ", [](const Controller& c, const Latching&) { return c.GetMinScaleFactor(); }),
        heading("\r\n *** The following commands are for latching control only. ***"),
        setter("setpistonspeed", "\r\n setpistonspeed        Set the minimum piston speed to latch.", Latched,
               [](LabjackThread& lj, double v) { lj._latching.SetMinimumPistonSpeed(v); }, 0, 100, "getpistonspeed"),
        getter("getpistonspeed", "\r\n getpistonspeed        Get the minimum piston speed.", Latched,
               "Minimum Piston Speed = ",
               [](const Controller&, const Latching& l) { return l.GetMinimumPistonSpeed(); }),
        setter("setresistance", "\r\n setresistance         Set resistance to use when latched.", Latched,
               [](LabjackThread& lj, double v) { lj._latching.SetLatchedResistance(v); }, 0.1, 10000, "getresistance"),
        getter("getresistance", "\r\n getresistance         Get the latched resistance.", Latched, "Resistance = ",
               [](const Controller&, const Latching& l) { return l.GetLatchedResistance(); }),
        setter("setlatched", "\r\n setlatched            Set the time to remain latched.", Latched,
               [](LabjackThread& lj, double v) { lj._latching.SetLatchedTime(v); }, 0.01, 60, "getlatched"),
        getter("getlatched", "\r\n getlatched            Get the time to remain latched.", Latched,
               "Time in Latched State = ", [](const Controller&, const Latching& l) { return l.GetLatchedTime(); }),
        setter("setloiter", "\r\n setloiter             Set the to time to loiter after being latched.", Latched,
               [](LabjackThread& lj, double v) { lj._latching.SetLoiterTime(v); }, 0.01, 600, "getloiter"),
        getter("getloiter", "\r\n getloiter             Get the to time to loiter after being latched.", Latched,
               "Time in Loiter State = ", [](const Controller&, const Latching& l) { return l.GetLoiterTime(); }),
        onOff("broadcast", "\r\n broadcast <on|off>    Enable UDP Broadcast Messages",
              [](UserInterfaceThread& ui, bool on) {
                  // One function both enables and disables, chosen by on. setSwitch picks the
                  // reply.
                  if (on)
                      ui._broadcastThread.Enable_UDP_Broadcast();
                  else
                      ui._broadcastThread.Disable_UDP_Broadcast();
              },
              [](UserInterfaceThread& ui) { return ui._broadcastThread.IsBroadcasting(); },
              "\r\nUDP Broadcasts Enabled.", "\r\nUDP Broadcasts Disabled."),
        action("quit", "\r\n quit                  Exit the User Interface", false, Action::Quit),
        action("shutdown", "\r\n shutdown              Stop logging and terminate the Velmora logger", false,
               Action::Shutdown),
    };
    return Commands;
}

const UserInterfaceThread::Command* UserInterfaceThread::findCommand(const std::string& word) const {
    // Buoy-only entries are invisible on a plate logger, where "IMU" finds nothing. Entries with a
    // null name, the headings, are never returned.
    for (const Command& command : commands())
        if (command.name != nullptr && word == command.name && (_ImOnTheSurface || !command.buoyOnly))
            return &command;
    return nullptr;
}

bool UserInterfaceThread::appliesNow(Applies applies, const Controller* current) const {
    // Always breaks out to true. The other cases compare the controller pointer with the addresses
    // of _labjack's own controllers.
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
    // One HotelInfo call supplies both sets of readings. The report prints the raw ones in the
    // first block and the scaled ones in the second.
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
