/*
 * The console's command loop and the commands it carries out, written once over a generic link so
 * a socket and a test's in-memory link run the same code. processCommands reads one request, takes
 * its first word through findCommand and hands the row to perform, which sends it on by kind: act
 * for the console's own work, or get, set, setSwitch and a select. The parsers share the member
 * position, so the command word must be scanned before a setter or switch reads its argument from
 * the same request.
 */
#ifndef LOGGER_USERINTERFACETHREADTEMPLATES_H
#define LOGGER_USERINTERFACETHREADTEMPLATES_H

// The template half of UserInterfaceThread: the console's command code,
// generic over the link to the client. Every reply goes out one fragment per
// write, in the order the operator reads it.

#include <sstream>
#include <string>

#include "ConsoleStop.h"
#include "UserInterfaceThread.h"

template <class Link>
void UserInterfaceThread::processCommands(Link& telnetSocket) {
    // The two banner lines go out once per session, before the first prompt.
    telnetSocket << "\r\nIntellects vast, cool and unsympathetic,";
    telnetSocket << "\r\n    slowly and surely, drew their plans against us...";
    for (;;) {
        prompt(telnetSocket);
        std::string request;
        // A gone client throws here, which ends the session outside this loop.
        telnetSocket >> request;
        position = 0;
        const Command* command = findCommand(nextToken(request, " \t\r\n", position));
        if (command == nullptr) {
            telnetSocket << "\nUnknown command, type ? for a list of commands";
            continue;
        }
        // Only a recognised word renews the session's time, so a client typing unknown words can
        // still be taken over by one waiting behind it.
        _lastCommand = Clock::now();
        if (perform(telnetSocket, *command, request)) return;
    }
}

// The prompt names the logger's role, so a buoy and a plate console can be told apart.
template <class Link>
void UserInterfaceThread::prompt(Link& telnetSocket) {
    telnetSocket << "\r\n";
    telnetSocket << (_ImOnTheSurface ? "Buoy Logger" : "Plate Logger");
    telnetSocket << ", Aye ==> ";
}

template <class Link>
bool UserInterfaceThread::nextDouble(Link& telnetSocket, std::string& request, double& value) {
    // Trace for "scale 0.5\r\n": the word stops at the space (5), this moves to 6, the next
    // delimiter is at 9, and the token is "0.5\r\n". For "scale\r\n" the word stops at 5, this
    // moves to 6 and the token is "\n".
    ++position;  // past the character that ended the command word; npos wraps to 0
    const std::string str = nextToken(request, "\r\n", position);
    if (str == "\n") {
        telnetSocket << "\r\n Missing Argument";
        return false;
    }
    std::istringstream input(str);
    double number = 0.0;
    std::string more;
    // The second extraction refuses trailing text: "0.5\r\n" passes because only whitespace
    // follows, while "5abc" or "0.5 x" is refused.
    if (!(input >> number) || input >> more) {
        telnetSocket << "\r\n Argument must be numeric";
        return false;
    }
    value = number;
    return true;
}

template <class Link>
bool UserInterfaceThread::perform(Link& telnetSocket, const Command& command, std::string& request) {
    switch (command.kind) {
        case Kind::Action:
            return act(telnetSocket, command.action);
        case Kind::Getter:
            get(telnetSocket, command);
            break;
        case Kind::Setter:
            set(telnetSocket, command, request);
            break;
        case Kind::Switch:
            setSwitch(telnetSocket, command, request);
            break;
        case Kind::Select: {
            // The method is read before and after the select so the trail records the change.
            const std::string was = _labjack.ControlMethod();
            command.select(_labjack);
            trail(by(std::string(command.name) + " \u2014 " + _labjack.ControlMethod() + " control (was " + was + ")"));
            break;
        }
        case Kind::Heading:
            break;
    }
    return false;
}

template <class Link>
bool UserInterfaceThread::act(Link& telnetSocket, Action action) {
    switch (action) {
        case Action::Status:
            statusReport(telnetSocket);
            break;
        case Action::Start:
            _acquisitionThread.StartLogging();
            ConsoleStop::Clear();
            trail(by("start \u2014 logging started"));
            telnetSocket << "\r\nLogging started";
            break;
        case Action::Stop:
            _acquisitionThread.StopLogging();
            // The stop is recorded with the client's name for the reminders that tick gives while
            // logging stays stopped; start clears it.
            ConsoleStop::Record(_client);
            trail(by("stop \u2014 logging stopped"));
            telnetSocket << "\r\nLogging stopped";
            break;
        case Action::Help:
            help(telnetSocket);
            break;
        case Action::GetControl:
            telnetSocket << _labjack.ControlMethod();
            telnetSocket << " control is in use.";
            break;
        case Action::Quit:
            return true;
        case Action::Shutdown:
            // Only a confirmed shutdown ends the session; a refusal keeps it open.
            return confirmShutdown(telnetSocket);
        case Action::None:
            break;
    }
    return false;
}

template <class Link>
bool UserInterfaceThread::confirmShutdown(Link& telnetSocket) {
    telnetSocket << "\r\nAre you sure? ";
    std::string command;
    telnetSocket >> command;
    // Only "yes" as the first word confirms; "y", "YES" or "no" all decline with the same reply.
    if (firstWord(command) != "yes") {
        telnetSocket << "\r\nPlease answer yes or no.";
        return false;
    }
    // The trail line goes out before logging is cancelled, and _logging turning false is what
    // makes Run stop serving after this session.
    trail(by("shutdown \u2014 logging ends"));
    telnetSocket << "\r\nVelmora logging terminated!.";
    _acquisitionThread.CancelLogging();
    ConsoleStop::Clear();
    _logging = false;
    return true;
}

template <class Link>
void UserInterfaceThread::statusReport(Link& telnetSocket) {
    telnetSocket << "\r\nConfigured as a ";
    telnetSocket << (_ImOnTheSurface ? "Surface Logger" : "Plate Logger");
    telnetSocket << "\r\nLogging is      ";
    telnetSocket << (_acquisitionThread.Logging() ? "Running" : "Stopped");
    telnetSocket << "\r\nRecording       ";
    telnetSocket << (_realData ? "Real Data" : "Bogus Data");
    telnetSocket << "\r\nBroadcast       ";
    telnetSocket << (_broadcastThread.IsBroadcasting() ? "Enabled" : "Disabled");
    telnetSocket << "\r\n";
    telnetSocket << _labjack.ControlMethod();
    telnetSocket << " control is in use.";
    // The latching state is shown only while the latching controller is the current one.
    if (_labjack._pd == &_labjack._latching) {
        telnetSocket << "\r\n Controller In ";
        telnetSocket << _labjack._latching.StateString();
        telnetSocket << " State.";
    }
    // The queue count is joined into one string, so it is sent as a single fragment.
    telnetSocket << "\r\nItems in Q = " + std::to_string(_broadcastThread.Queued());
    // A plate logger's report stops here, without the hotel values and power states.
    if (!_ImOnTheSurface) return;
    telnetSocket << hotelReport();
    telnetSocket << "\r\nThe PTO is ";
    telnetSocket << (_labjack.Query_PTO_Power() ? "On" : "Off");
    telnetSocket << "\r\nThe IMU is ";
    telnetSocket << (_labjack.Query_IMU_Power() ? "On" : "Off");
    telnetSocket << "\r\nThe INV is ";
    telnetSocket << (_labjack.Query_INV_Power() ? "On" : "Off");
}

template <class Link>
void UserInterfaceThread::help(Link& telnetSocket) {
    for (const Command& command : commands())
        if (command.help != nullptr && (_ImOnTheSurface || !command.buoyOnly)) telnetSocket << command.help;
}

// The current controller is taken once, so the check and the value are of
// the same controller even if it changes meanwhile.
template <class Link>
void UserInterfaceThread::get(Link& telnetSocket, const Command& getter) {
    const Controller* const current = _labjack._pd;
    if (!appliesNow(getter.applies, current)) {
        // A latching-only getter is refused as latching-only; any other refused getter is refused
        // as not valid for resistive control.
        telnetSocket << std::string("\r\n Command ") + getter.name +
                            (getter.applies == Applies::LatchingOnly ? " only valid for latching control."
                                                                     : " not valid for resistive control.");
        return;
    }
    telnetSocket << getter.label;
    telnetSocket << number(getter.read(*current, _labjack._latching));
}

template <class Link>
void UserInterfaceThread::set(Link& telnetSocket, const Command& setter, std::string& request) {
    double value = 0.0;
    if (!nextDouble(telnetSocket, request, value)) return;
    // The refusal is checked before anything is written, so a refused value leaves every
    // controller as it was.
    const std::string refusal = refusalOf(setter, value);
    if (!refusal.empty()) {
        telnetSocket << refusal;
        return;
    }
    // The old value is read before the write so the trail shows both; a taken value gets no reply
    // to the client, only the trail line.
    const double was = settingNow(setter);
    setter.write(_labjack, value);
    trail(by(std::string(setter.name) + " " + number(value) + " (was " + number(was) + ")"));
}

template <class Link>
void UserInterfaceThread::setSwitch(Link& telnetSocket, const Command& onOff, std::string& request) {
    ++position;
    // Only the first word after the command counts, and it must be "on" or "off" in lower case.
    const std::string response = firstWord(nextToken(request, "\r\n", position));
    if (response != "on" && response != "off") {
        telnetSocket << "\r\nPlease respond on or off.";
        return;
    }
    const bool on = response == "on";
    // The state is read before the change so the trail line can show it.
    const bool was = onOff.isOn(*this);
    onOff.turn(*this, on);
    trail(by(std::string(onOff.name) + " " + response + " (was " + (was ? "on" : "off") + ")"));
    telnetSocket << (on ? onOff.onReply : onOff.offReply);
}

#endif
