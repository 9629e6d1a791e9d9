#ifndef LOGGER_USERINTERFACETHREAD_H
#define LOGGER_USERINTERFACETHREAD_H

#include <cstddef>
#include <cstdint>
#include <string>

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

    // Which controllers a getter answers for.
    enum class Applies { Always, GainScheduledOrLatching, LatchingOnly };
    struct Getter {
        const char* command;
        const char* label;
        Applies applies;
        double (*read)(const Controller& current, const Latching& latching);
    };
    struct Setter {
        const char* command;
        void (*write)(LabjackThread& labjack, double value);
    };
    struct Switch {
        const char* command;
        void (*set)(UserInterfaceThread& console, bool on);
        const char* onReply;
        const char* offReply;
    };

    // The command code is generic over the link to the client so that the
    // very same code serves a socket and a test's in-memory link. Link is
    // ConsoleLink here: operator<< sends one fragment, operator>> takes one
    // request, and both throw ConsoleClientGone when the client is gone.
    // The definitions are in UserInterfaceCommands.h.
    // Waits for the next client, passing over connections that died first.
    static void acceptClient(TCP_ServerSocket& server, TCP_ServerSocket& client);
    void serveClient(TCP_ServerSocket& client, int idleSeconds);
    template <class Link>
    void processCommands(Link& telnetSocket);
    template <class Link>
    bool nextDouble(Link& telnetSocket, std::string& request, double& value);
    template <class Link>
    void prompt(Link& telnetSocket);
    // Each returns false when the command word is not one of its own.
    template <class Link>
    bool commonCommand(Link& telnetSocket, const std::string& command);
    template <class Link>
    bool buoyCommand(Link& telnetSocket, const std::string& command, std::string& request);
    // True when the operator confirmed.
    template <class Link>
    bool confirmShutdown(Link& telnetSocket);
    template <class Link>
    void statusReport(Link& telnetSocket);
    template <class Link>
    void help(Link& telnetSocket);
    template <class Link>
    void get(Link& telnetSocket, const Getter& getter);
    template <class Link>
    void set(Link& telnetSocket, const Setter& setter, std::string& request);
    template <class Link>
    void setSwitch(Link& telnetSocket, const Switch& onOff, std::string& request);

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

    static const Getter* findGetter(const std::string& command);
    static const Setter* findSetter(const std::string& command);
    static const Switch* findSwitch(const std::string& command);
    bool selectController(const std::string& command);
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
