#ifndef LOGGER_TCP_SOCKET_H
#define LOGGER_TCP_SOCKET_H

#include <netinet/in.h>

#include <cstdint>
#include <string>

const int MAXCONNECTIONS = 5;
const int MAXRECV = 500;

// An IPv4 stream socket with the raw operations. Each reports success as a
// result; none throws. The client and server classes turn failures into
// exceptions.
class TCP_Socket {
public:
    TCP_Socket();
    virtual ~TCP_Socket();

    TCP_Socket(const TCP_Socket&) = delete;
    TCP_Socket& operator=(const TCP_Socket&) = delete;

    // Leaves the object without a descriptor, so a later Close or the
    // destructor never closes a number the system has handed out again.
    void Close();

    bool Send(const std::string& s) const;
    bool Send(const char* buffer, int length) const;
    // Takes at most MAXRECV bytes of one receive as text, cut at the first
    // zero byte. Returns the count received: 0 at end of stream, -1 on error
    // (the text is then empty).
    int Recv(std::string& s) const;
    int Recv(char* buffer, int length) const;
    // Receives until length bytes have arrived, the peer closes, an error
    // occurs or a receive time-out passes. Returns the bytes received, or
    // the result of the failing receive when none arrived.
    int RecvAll(char* buffer, int length) const;
    // Bounds every later receive: after this long without data a receive
    // fails (-1) instead of waiting on a silent peer.
    bool SetReceiveTimeout(double seconds) const;
    // The receive time-out as the system applies it, in seconds: it counts
    // in clock ticks, so a time-out may end up to one tick earlier than this
    // and never later. -1 when it cannot be read.
    double ReceiveTimeout() const;
    // One receive that waits for all length bytes, bounded by the receive
    // time-out: the count so far when it runs out (-1 with errno EAGAIN when
    // nothing came), 0 at end of stream. One system call where a poll and a
    // receive would take two.
    int RecvWhole(char* buffer, int length) const;
    // One receive that waits at most this long for data (0: not at all, and
    // then without a poll). Nothing in time gives -1 with errno EAGAIN.
    int RecvWithin(char* buffer, int length, double seconds) const;
    // Finds a peer that vanished without closing: probes after idleSeconds
    // of silence, every intervalSeconds, and gives up after probes without
    // an answer; unacknowledged data is given up on after the same time.
    bool SetKeepAlive(int idleSeconds, int intervalSeconds, int probes) const;
    // Bounds every later send: a peer that takes nothing this long fails it.
    bool SetSendTimeout(double seconds) const;
    // The peer's address as "a.b.c.d:port"; empty when not connected.
    std::string PeerAddress() const;
    // A listening socket: waits at most this long for a connection to be
    // there to accept; true when one is (or the socket has an error that the
    // accept will report).
    bool ConnectionWaiting(double seconds) const;
    // For a poll over several sources; -1 when closed.
    int Descriptor() const { return _sock; }

protected:
    bool Create();
    bool Bind(int port);
    // On one local address, given as dotted-decimal text (0.0.0.0: every
    // address); text that is not such an address fails with EINVAL.
    bool Bind(const std::string& address, int port);
    bool Listen() const;
    bool Accept(TCP_Socket& new_socket) const;
    // host is dotted-decimal text; no name is looked up.
    bool Connect(const std::string& host, int port);
    // The same, giving up after the time-out (errno ETIMEDOUT) instead of the
    // system's own, which can be minutes for a host that does not answer.
    bool Connect(const std::string& host, int port, double timeoutSeconds);
    bool IsValid() const { return _sock != -1; }

private:
    int32_t _sock;
    sockaddr_in _address;
};

static_assert(sizeof(sockaddr_in) == 16, "IPv4 socket address is 16 bytes");

#endif
