#ifndef LOGGER_CONSOLELINK_H
#define LOGGER_CONSOLELINK_H

#include <chrono>
#include <functional>
#include <string>

#include "TCP_Socket.h"

// Why a console session ended without quit or shutdown.
struct ConsoleClientGone {
    // False: the client went away (closed, reset, unreachable); true: it sent
    // nothing for the idle time and was closed.
    bool idle;
};

// One console client's connection, as the command code sees it: operator<<
// sends one fragment, operator>> takes one request. A request ends at a line
// end, so a client that sends a character at a time can give any command; a
// receive that holds a line end is a request as it stands, whatever follows
// the line end in it. Several bytes sent without a line end and followed by
// a pause are a request too. A client that goes away or stays idle too long
// ends the session with ConsoleClientGone.
class ConsoleLink {
public:
    // How long a session may send nothing.
    static constexpr int IdleLimitSeconds = 30 * 60;
    // The idle limit in force: IdleLimitSeconds, or less when the
    // environment's LOGGER_CONSOLE_IDLE_SECONDS asks for less (for tests).
    static int IdleSeconds();
    // A time limit of limitSeconds, or less when the environment's variable
    // asks for less (for tests); it is never lengthened.
    static int ShortenedSeconds(const char* variable, int limitSeconds);
    // What a client is told when its session is closed for being idle.
    static std::string IdleText(int seconds);
    // A span of seconds as the console's lines say it: "5 minutes",
    // "1 minute", "90 seconds".
    static std::string Span(long seconds);

    // Sets the connection up to find a peer that vanished (keepalive) and a
    // peer that takes nothing; idleSeconds as from IdleSeconds(). onWait is
    // called before each request and about once a second while one is
    // awaited; what it throws ends the wait.
    ConsoleLink(const TCP_Socket& socket, int idleSeconds, std::function<void()> onWait = {});

    ConsoleLink& operator<<(const std::string& fragment);
    ConsoleLink& operator>>(std::string& request);

    // The client's address as "a.b.c.d:port", taken when it connected.
    const std::string& Address() const { return _address; }

private:
    typedef std::chrono::steady_clock Clock;

    // Receives one piece of at most length bytes, waiting at most seconds;
    // false when nothing came in that time.
    bool receive(std::string& piece, size_t length, double seconds);
    // After a request that ended in CR: takes the LF of a CR LF pair that
    // follows at once, so that the pair stays one line end.
    void completeLineEnd(std::string& request);
    double idleLeft() const;
    [[noreturn]] void closeIdle();

    const TCP_Socket& _socket;
    const int _idleSeconds;
    const std::function<void()> _onWait;
    const std::string _address;
    Clock::time_point _lastInput;
    // Bytes received but not yet part of a request.
    std::string _carry;
    // The last request ended in a CR whose LF had not come yet.
    bool _afterCR;
};

#endif
