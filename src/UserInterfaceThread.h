#ifndef LOGGER_USERINTERFACETHREAD_H
#define LOGGER_USERINTERFACETHREAD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AcquisitionThread.h"
#include "BroadcastThread.h"
#include "LabjackThread.h"
#include "TCP_ServerSocket.h"
#include "threads.h"

// The operator console: a telnet-style text console on a TCP port, one
// client at a time, one request per line and one reply per command.
class UserInterfaceThread : public Thread {
public:
    // gpsPath is taken for the command line's sake; no command uses it.
    UserInterfaceThread(uint16_t userInterfacePort, AcquisitionThread& at, BroadcastThread& bt, LabjackThread& lt,
                        bool logBuoyData, bool logOnStart, bool realData, const char* gpsPath);
    ~UserInterfaceThread() override = default;

protected:
    // Serves clients until a confirmed shutdown. A client that leaves
    // without quit, or stays idle too long, ends only its own session. A
    // failure of the listener prints why and cancels logging, so the whole
    // logger shuts down in order.
    void* Run(void* parameter) override;

private:
    friend class UserInterfaceThreadProbe;  // drives the commands over an in-memory link

    // The console's commands as one table in help order: help() prints the
    // rows' help lines and dispatch looks the command word up in the same
    // rows, so a new parameter is one row.
    enum class Kind { Heading, Action, Getter, Setter, Switch, Select };
    // The controllers a getter or setter is for: a getter answers only while
    // one of them is current; a setter stores into each of them, whichever is
    // current.
    enum class Applies { Always, GainScheduledOrLatching, LatchingOnly };
    // The commands whose work is the console's own (replies, logging, the
    // session): the template half carries them out.
    enum class Action { None, Status, Start, Stop, Help, GetControl, Quit, Shutdown };
    struct Command {
        const char* name;  // the command word; null for a heading of the help
        const char* help;  // the help line as sent; null for a word the help leaves out
        Kind kind;
        bool buoyOnly;     // a plate logger's console knows only the others
        Applies applies;
        Action action;
        const char* label;     // getter: printed before the value
        const char* onReply;   // switch
        const char* offReply;  // switch
        double (*read)(const Controller& current, const Latching& latching);
        void (*write)(LabjackThread& labjack, double value);
        void (*turn)(UserInterfaceThread& console, bool on);
        void (*select)(LabjackThread& labjack);
    };

    // The command code is generic over the link to the client so that the
    // very same code serves a socket and a test's in-memory link. Link is
    // ConsoleLink here: operator<< sends one fragment, operator>> takes one
    // request, and both throw ConsoleClientGone when the client is gone.
    // The definitions are in UserInterfaceThreadTemplates.h.
    // Waits for the next client, passing over connections that died first.
    static void acceptClient(TCP_ServerSocket& server, TCP_ServerSocket& client);
    void serveClient(TCP_ServerSocket& client, int idleSeconds);
    template <class Link>
    void processCommands(Link& telnetSocket);
    template <class Link>
    bool nextDouble(Link& telnetSocket, std::string& request, double& value);
    template <class Link>
    void prompt(Link& telnetSocket);
    // Carries out one row; true when the session ends (quit, or a
    // confirmed shutdown).
    template <class Link>
    bool perform(Link& telnetSocket, const Command& command, std::string& request);
    template <class Link>
    bool act(Link& telnetSocket, Action action);
    // True when the operator confirmed.
    template <class Link>
    bool confirmShutdown(Link& telnetSocket);
    template <class Link>
    void statusReport(Link& telnetSocket);
    template <class Link>
    void help(Link& telnetSocket);
    template <class Link>
    void get(Link& telnetSocket, const Command& getter);
    template <class Link>
    void set(Link& telnetSocket, const Command& setter, std::string& request);
    template <class Link>
    void setSwitch(Link& telnetSocket, const Command& onOff, std::string& request);

    // The part of line from first that is at most the index of the next
    // delimiter long; first moves to that delimiter (npos when none). The
    // bound is an index, not a length, so after the command word the token
    // runs on past its line end; a bare line end then reads as "\n", which
    // is how a missing argument is told from a bad one.
    static std::string nextToken(const std::string& line, const std::string& delim, size_t& first);
    // The value in the stream's default formatting (as %g).
    static std::string number(double value);
    // The first whitespace-delimited word of text, empty when none.
    static std::string firstWord(const std::string& text);

    static const std::vector<Command>& commands();
    // The row of this command word on this console; null when it has none.
    const Command* findCommand(const std::string& word) const;
    bool appliesNow(Applies applies, const Controller* current) const;
    // The ten hotel values and their frames, sent as one write.
    std::string hotelReport() const;

    uint16_t _telnetPort;
    AcquisitionThread& _acquisitionThread;
    BroadcastThread& _broadcastThread;
    LabjackThread& _labjack;
    bool _ImOnTheSurface;
    bool _GoManGo;
    // Keep serving clients; false once a shutdown is confirmed.
    bool _logging;
    bool _realData;
    // Scan position in the current request, shared by the parsers and the
    // commands.
    size_t position;
};

#endif
