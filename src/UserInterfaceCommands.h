/*
 * Runs one console session: it greets the client, then reads one request per prompt, splits off
 * the command word, and tries quit, shutdown, the commands every logger knows and, on a surface
 * logger only, the buoy commands, before calling the word unknown. Argument parsing shares the
 * member position, which is reset to 0 for each request and moved past the command word by
 * nextDouble and setSwitch, so those helpers only work after the command word has been split off.
 * Only quit and a confirmed shutdown leave the loop, and the caller tells them apart by _logging.
 */
#ifndef LOGGER_USERINTERFACECOMMANDS_H
#define LOGGER_USERINTERFACECOMMANDS_H

// The console's command code, generic over the link to the client. Every
// reply goes out one fragment per write, in the order the operator reads it.

#include <sstream>
#include <string>

#include "UserInterfaceThread.h"

template <class Link>
void UserInterfaceThread::processCommands(Link& telnetSocket) {
    telnetSocket << "\r\nIntellects vast, cool and unsympathetic,";
    telnetSocket << "\r\n    slowly and surely, drew their plans against us...";
    // Only a return ends the loop normally; any other way out is an exception that the caller
    // catches.
    for (;;) {
        prompt(telnetSocket);
        std::string request;
        telnetSocket >> request;
        // Reset before each request because position indexes into this request only. For "setscale
        // 5", nextToken stops at the space, so command is "setscale" and position becomes 8 for
        // the argument helpers.
        position = 0;
        const std::string command = nextToken(request, " \t\r\n", position);
        if (command == "quit") return;
        if (command == "shutdown") {
            // A refused confirmation goes back to the prompt instead of trying the reply as an
            // ordinary command.
            if (confirmShutdown(telnetSocket)) return;
            continue;
        }
        if (commonCommand(telnetSocket, command)) continue;
        // Buoy commands are tried only on a surface logger, so on a plate logger a word like
        // getscale gets the unknown-command reply.
        if (_ImOnTheSurface && buoyCommand(telnetSocket, command, request)) continue;
        telnetSocket << "\nUnknown command, type ? for a list of commands";
    }
}

template <class Link>
void UserInterfaceThread::prompt(Link& telnetSocket) {
    telnetSocket << "\r\n";
    telnetSocket << (_ImOnTheSurface ? "Buoy Logger" : "Plate Logger");
    telnetSocket << ", Aye ==> ";
}

template <class Link>
bool UserInterfaceThread::nextDouble(Link& telnetSocket, std::string& request, double& value) {
    ++position;  // past the character that ended the command word; npos wraps to 0
    const std::string str = nextToken(request, "\r\n", position);
    if (str == "\n") {
        telnetSocket << "\r\n Missing Argument";
        return false;
    }
    // Rejects text that does not start with a number and text with anything after the number. "5"
    // and " 5 " pass, while "5 x" and "x" fail. On failure value is left as it was.
    std::istringstream input(str);
    double number = 0.0;
    std::string more;
    if (!(input >> number) || input >> more) {
        telnetSocket << "\r\n Argument must be numeric";
        return false;
    }
    value = number;
    return true;
}

template <class Link>
bool UserInterfaceThread::commonCommand(Link& telnetSocket, const std::string& command) {
    // Returns false only for words it does not know, which lets processCommands go on to the buoy
    // commands.
    if (command == "start") {
        _acquisitionThread.StartLogging();
        telnetSocket << "\r\nLogging started";
    } else if (command == "stop") {
        _acquisitionThread.StopLogging();
        telnetSocket << "\r\nLogging stopped";
    } else if (command == "status") {
        statusReport(telnetSocket);
    } else if (command == "?") {
        help(telnetSocket);
    } else {
        return false;
    }
    return true;
}

template <class Link>
bool UserInterfaceThread::buoyCommand(Link& telnetSocket, const std::string& command, std::string& request) {
    // Getters are tried first, then setters and switches. A word none of them knows falls to
    // selectController, whose result becomes the result here.
    if (const Getter* getter = findGetter(command)) {
        get(telnetSocket, *getter);
    } else if (const Setter* setter = findSetter(command)) {
        set(telnetSocket, *setter, request);
    } else if (const Switch* onOff = findSwitch(command)) {
        setSwitch(telnetSocket, *onOff, request);
    } else if (command == "getcontrol") {
        telnetSocket << _labjack.ControlMethod();
        telnetSocket << " control is in use.";
    } else {
        return selectController(command);
    }
    return true;
}

template <class Link>
bool UserInterfaceThread::confirmShutdown(Link& telnetSocket) {
    telnetSocket << "\r\nAre you sure? ";
    std::string command;
    telnetSocket >> command;
    // Only a first word of exactly yes confirms. "no", an empty line or "YES" all print the prompt
    // and keep the session going.
    if (firstWord(command) != "yes") {
        telnetSocket << "\r\nPlease answer yes or no.";
        return false;
    }
    telnetSocket << "\r\nVelmora logging terminated!.";
    // Cancels logging and clears _logging. After processCommands returns, the accept loop in Run
    // therefore ends instead of waiting for the next client.
    _acquisitionThread.CancelLogging();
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
    // The latching state line is shown only while _pd points at the latching controller.
    if (_labjack._pd == &_labjack._latching) {
        telnetSocket << "\r\n Controller In ";
        telnetSocket << _labjack._latching.StateString();
        telnetSocket << " State.";
    }
    telnetSocket << "\r\nItems in Q = " + std::to_string(_broadcastThread.Queued());
    // A plate logger's report stops here, so the hotel figures and power states are queried only
    // on a surface logger.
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
    // The three groups let the buoy lines sit between the common ones and quit/shutdown, and
    // appear only on a surface logger.
    static const char* const Common[] = {
        "\r\n status                Returns loads o' useful info",
        "\r\n start                 Start logging Velmora data",
        "\r\n stop                  Stop logging Velmora data",
    };
    static const char* const BuoyOnly[] = {
        "\r\n IMU <on|off>          Power to the IMU",
        "\r\n PTO <on|off>          Power to the PTO controller",
        "\r\n INV <on|off>          Power to the Inverter",
        "\r\n getscale              Returns the V/I Table scale factor",
        "\r\n getfudge              Returns the V/I Table fudge factor",
        "\r\n getepsilon            Returns piston motion epsilon",
        "\r\n setscale              Sets the V/I Table scale factor",
        "\r\n setfudge              Sets the V/I Table fudge factor",
        "\r\n setepsilon            Sets piston motion epsilon",
        "\r\n setresistive          Selects resistive control",
        "\r\n setscheduled          Selects gain scheduled control",
        "\r\n setlatching           Selects latching control",
        "\r\n getcontrol            Returns the control method",
        "\r\n *** The following commands are for gain scheduled or latching control only. ***",
        "\r\n settargetsigma        Set the gain scheduled target stdv of piston position.",
        "\r\n gettargetsigma        Returns the gain scheduled target stdv of piston position",
        "\r\n setintegralgain       Set the gain scheduled integral gain.",
        "\r\n getintegralgain       Returns the gain scheduled integral gain.",
        "\r\n setintegralinterval   Set the gain scheduled integral time.",
        "\r\n getintegralinterval   Returns the gain scheduled integral time.",
        "\r\n setmaxscalefactor     Set max scale factor.",
        "\r\n getmaxscalefactor     Get max scale factor.",
        "\r\n setminscalefactor     Set min scale factor.",
        "\r\n getminscalefactor     Get min scale factor.",
        "\r\n *** The following commands are for latching control only. ***",
        "\r\n setpistonspeed        Set the minimum piston speed to latch.",
        "\r\n getpistonspeed        Get the minimum piston speed.",
        "\r\n setresistance         Set resistance to use when latched.",
        "\r\n getresistance         Get the latched resistance.",
        "\r\n setlatched            Set the time to remain latched.",
        "\r\n getlatched            Get the time to remain latched.",
        "\r\n setloiter             Set the to time to loiter after being latched.",
        "\r\n getloiter             Get the to time to loiter after being latched.",
        "\r\n broadcast <on|off>    Enable UDP Broadcast Messages",
    };
    static const char* const Ending[] = {
        "\r\n quit                  Exit the User Interface",
        "\r\n shutdown              Stop logging and terminate the Velmora logger",
    };
    for (const char* line : Common) telnetSocket << line;
    if (_ImOnTheSurface)
        for (const char* line : BuoyOnly) telnetSocket << line;
    for (const char* line : Ending) telnetSocket << line;
}

// The current controller is taken once, so the check and the value are of
// the same controller even if it changes meanwhile.
template <class Link>
void UserInterfaceThread::get(Link& telnetSocket, const Getter& getter) {
    const Controller* const current = _labjack._pd;
    // Always never refuses. GainScheduledOrLatching is refused under resistive control, and
    // LatchingOnly under any controller but latching. That distinction also picks the wording of
    // the refusal.
    if (!appliesNow(getter.applies, current)) {
        telnetSocket << std::string("\r\n Command ") + getter.command +
                            (getter.applies == Applies::LatchingOnly ? " only valid for latching control."
                                                                     : " not valid for resistive control.");
        return;
    }
    telnetSocket << getter.label;
    // read gets both the current controller and the latching one, because the latching-only
    // getters take their value from the latter.
    telnetSocket << number(getter.read(*current, _labjack._latching));
}

template <class Link>
void UserInterfaceThread::set(Link& telnetSocket, const Setter& setter, std::string& request) {
    double value = 0.0;
    // Nothing is written when the argument is missing or not numeric, since nextDouble has already
    // told the client why.
    if (nextDouble(telnetSocket, request, value)) setter.write(_labjack, value);
}

template <class Link>
void UserInterfaceThread::setSwitch(Link& telnetSocket, const Switch& onOff, std::string& request) {
    // Steps past the delimiter after the command word, as nextDouble does. It then takes the rest
    // of the line and keeps its first word, so "IMU   on" switches power on.
    ++position;
    const std::string response = firstWord(nextToken(request, "\r\n", position));
    // Matching is exact and case-sensitive: "ON" gets the on-or-off prompt and changes nothing.
    if (response == "on") {
        onOff.set(*this, true);
        telnetSocket << onOff.onReply;
    } else if (response == "off") {
        onOff.set(*this, false);
        telnetSocket << onOff.offReply;
    } else {
        telnetSocket << "\r\nPlease respond on or off.";
    }
}

#endif
