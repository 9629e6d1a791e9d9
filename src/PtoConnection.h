#ifndef LOGGER_PTOCONNECTION_H
#define LOGGER_PTOCONNECTION_H

#include <chrono>
#include <string>

#include "Messages.h"
#include "TCP_ClientSocket.h"

// The link to the PTO controller box: one request per sample and its whole
// 44-byte reply, awaited only briefly so that the box can never slow
// sampling. A reply that comes later is read and thrown away, so every reply
// stays with the sample that asked for it; while one is outstanding no new
// request goes out. A lost link is reported once, retried no more than once
// a second without holding up samples, and its return reported once; so are
// replies that start coming late and become timely again.
class PtoConnection {
public:
    // How long a sample waits for its reply: well under the 10 ms between
    // samples.
    static constexpr int ReplyWaitMilliseconds = 4;
    // Samples over which late replies are counted.
    static constexpr int LateWindow = 100;

    explicit PtoConnection(const std::string& address);

    // The first connection. A box that cannot be reached now throws
    // SocketException.
    void Open();
    // Asks for the box's data; true with this sample's whole reply in reply,
    // false (and reply untouched) when the link is down or no reply came in
    // time.
    bool Exchange(PTO_ControllerData& reply);

private:
    typedef std::chrono::steady_clock Clock;

    bool reconnect();
    // Bounds the receive time-out by the reply wait, where the system's
    // clock tick allows it.
    void connected();
    // Takes what has come of the outstanding reply, waiting at most seconds;
    // true once it is whole. A closed or failed link is lost here.
    bool receive(double seconds);
    void lose(const std::string& reason);
    void replyWhole();
    void countSample(bool timely);

    const std::string _address;
    TCP_ClientSocket _socket;
    bool _connected;
    // The receive time-out never outlasts the reply wait, so one receive can
    // wait for a reply by itself.
    bool _timedReceive;
    bool _lossReported;
    Clock::time_point _nextAttempt;
    Clock::duration _retryInterval;

    // The outstanding request and what has come of its reply.
    bool _awaiting;
    Clock::time_point _askedAt;
    PTO_ControllerData _reply;
    int _received;

    // Samples of the current window and how many of them went without data.
    int _counted;
    int _missed;
    bool _lateReported;
    // Timely windows in a row since replies were late.
    int _timelyWindows;
};

#endif
