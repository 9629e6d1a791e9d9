#ifndef LOGGER_PTOCONNECTION_H
#define LOGGER_PTOCONNECTION_H

#include <chrono>
#include <string>

#include "Messages.h"
#include "TCP_ClientSocket.h"

// The link to the PTO controller box, one request outstanding at a time.
// A sample asks when no request is outstanding; its record waits on the
// sampling side until the reply comes, for at most the hold limit, and a
// later reply is dropped and counted as late. Before each request, bytes
// already waiting are surplus (TCP carries bytes, not replies): they are
// dropped, so the next reply starts in step. A reply whose values lie
// outside their physical ranges is absent. A lost link is reported once,
// retried no more than once a second without holding up samples, and its
// return reported once; so are late replies, surplus bytes and replies out
// of range, each when they start and when they end.
class PtoConnection {
public:
    // How long a record waits for its reply.
    static constexpr double HoldLimitSeconds = 0.2;
    // A request left unanswered this long means the box is lost.
    static constexpr double ReplyTimeoutSeconds = 1.0;
    // Samples over which late replies are counted, and requests over which
    // surplus bytes are.
    static constexpr int LateWindow = 100;
    // Two packets read back to back (the second waited on the line) find
    // the first one's request just sent: a sample waits this long after a
    // request for its reply, so a healthy box answers both.
    static constexpr double YoungRequestSeconds = 0.004;

    enum class Outcome { Nothing, Answered, Absent };

    explicit PtoConnection(const std::string& address);

    // The first connection. A box that cannot be reached now throws
    // SocketException.
    void Open();
    // Asks for the box's data when no request is outstanding and the link
    // is up (reconnecting when due); true when this sample's request went
    // out. A sample that asked nothing counts as one without PTO data.
    bool Request();
    // Takes what has come of the outstanding reply, without waiting:
    // Answered with the whole, plausible reply in reply; Absent when the
    // held record will get none (hold limit passed, link lost, values out
    // of range); Nothing while it may still come or when no record waits.
    Outcome Collect(PTO_ControllerData& reply);
    // Stops holding the record (the sampling side ran out of room); its
    // reply counts as late.
    void GiveUpHold();
    // While a held record waits: the socket to watch and the moment its
    // hold ends; -1 otherwise.
    int Descriptor() const;
    double HoldEndsIn() const;
    // How long a sample should wait for the outstanding reply before it
    // asks: until the request is YoungRequestSeconds old; 0 when not young.
    double YoungRequestLeft() const;

private:
    typedef std::chrono::steady_clock Clock;

    bool reconnect();
    // Drops what is waiting before a request; false when the link is lost.
    bool dropSurplus();
    void countSurplus(long bytes);
    // Takes what has come of the outstanding reply; true once it is whole.
    bool receive();
    void lose(const std::string& reason);
    void replyWhole();
    void countSample(bool withData);
    void countOutOfRange(bool outOfRange, const std::string& what);

    const std::string _address;
    TCP_ClientSocket _socket;
    bool _connected;
    bool _lossReported;
    Clock::time_point _nextAttempt;
    Clock::duration _retryInterval;

    // The outstanding request, whether its record still waits, and what has
    // come of its reply.
    bool _awaiting;
    bool _held;
    Clock::time_point _askedAt;
    PTO_ControllerData _reply;
    int _received;

    // Samples of the current window and how many of them went without data.
    int _counted;
    int _missed;
    bool _lateReported;
    int _timelyWindows;

    // Requests of the current window and how many found surplus bytes; the
    // bytes of the current streak and the clean requests since its last.
    int _requests;
    int _surplusRequests;
    bool _surplusReported;
    long _streakBytes;
    int _cleanRequests;

    // Replies out of range in the current streak, replies of the current
    // window, and windows in a row without one since.
    int _replies;
    int _outOfRange;
    int _inRangeWindows;
};

#endif
