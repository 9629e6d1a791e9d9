#ifndef LOGGER_USERINTERFACETHREAD_H
#define LOGGER_USERINTERFACETHREAD_H

#include <chrono>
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
    // How long a session may go without a recognised command before a
    // client waiting behind it takes the console over.
    static constexpr int HeldLimitSeconds = 5 * 60;

    // gpsPath is taken for the command line's sake; no command uses it.
    // listener is the console's listening socket, kept for the whole run;
    // without one, Run makes its own at its start.
    UserInterfaceThread(uint16_t userInterfacePort, AcquisitionThread& at, BroadcastThread& bt, LabjackThread& lt,
                        bool logBuoyData, bool logOnStart, bool realData, const char* gpsPath,
                        TCP_ServerSocket* listener = nullptr);
    ~UserInterfaceThread() override = default;

    // The console's listening socket on address:port, made once for the
    // whole life of the process; null, with the reason in failure, when the
    // port cannot be had.
    static TCP_ServerSocket* Listen(const std::string& address, uint16_t port, std::string& failure);

protected:
    // Serves clients until a confirmed shutdown. A client that leaves
    // without quit, stays idle too long or holds the console while another
    // waits ends only its own session. An accept that fails is tried again
    // every second; logging goes on meanwhile.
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
    // A setter's value that must stay on one side of another setting.
    enum class Bound { None, AtMostMaxScale, AtLeastMinScale };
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
        bool (*isOn)(UserInterfaceThread& console);  // switch: its state before a change, for the trail
        void (*select)(LabjackThread& labjack);
        // setter: the values its controllers can work with, the getter that
        // shows the value, and a bound set by another setting
        double low;
        double high;
        const char* getterName;
        Bound bound;
    };
    typedef std::chrono::steady_clock Clock;
    // Thrown while a session waits for a request: a client waits behind a
    // session that has made no recognised command for the held time.
    struct SessionHeld {};

    // The command code is generic over the link to the client so that the
    // very same code serves a socket and a test's in-memory link. Link is
    // ConsoleLink here: operator<< sends one fragment, operator>> takes one
    // request, and both throw ConsoleClientGone when the client is gone.
    // The definitions are in UserInterfaceThreadTemplates.h.
    // Waits for the next client, passing over connections that died first.
    void acceptClient(TCP_ServerSocket& client);
    void serveClient(TCP_ServerSocket& client, int idleSeconds);
    // Called about once a second while the console waits: the reminder of
    // a stop, and the takeover of a held session.
    void tick();
    void takeOverIfHeld();
    // Every line of the console's trail (state changes, sessions, stop
    // reminders) goes out here, so they share one priority in the journal.
    static void trail(const std::string& line);
    // "Console <client>: <what>".
    std::string by(const std::string& what) const;
    // The reply that refuses value for this setter; empty when it is taken.
    std::string refusalOf(const Command& setter, double value) const;
    // What the setter's getter shows now: of the current controller where
    // the getter answers for it, else of the first controller the setter
    // writes.
    double settingNow(const Command& setter) const;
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
    TCP_ServerSocket* _listener;
    // The client being served, as "a.b.c.d:port", and when it last gave a
    // recognised command.
    std::string _client;
    Clock::time_point _lastCommand;
    int _heldSeconds;
    int _reminderSeconds;
};

#endif
