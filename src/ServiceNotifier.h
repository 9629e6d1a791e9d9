#ifndef LOGGER_SERVICENOTIFIER_H
#define LOGGER_SERVICENOTIFIER_H

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

// The service manager's notify protocol in its documented datagram form:
// each message ("READY=1", "STATUS=...", "WATCHDOG=1", "STOPPING=1") is one
// datagram to the unix socket named in NOTIFY_SOCKET, a path or, after '@',
// an abstract name. Written out here rather than linked from libsystemd so
// the static ARM build speaks it the same way. Without a socket every Send
// does nothing.
class ServiceNotifier {
public:
    // The socket name as NOTIFY_SOCKET gives it; empty or null for none.
    explicit ServiceNotifier(const char* socketName);
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // The notifier of this process, from its environment, made on first use.
    static ServiceNotifier& ForThisProcess();

    bool Enabled() const { return _socket >= 0; }
    // Why a socket name was not usable; empty when it was, or when none was given.
    const std::string& Problem() const { return _problem; }
    // True when the datagram went out. Safe from any thread.
    bool Send(const std::string& message) const;

private:
    int _socket;
    sockaddr_un _address;
    socklen_t _addressLength;
    std::string _problem;
};

// The watchdog interval the manager asks for in WATCHDOG_USEC, in
// microseconds; 0 when it asks for none, or asks another process
// (WATCHDOG_PID).
uint64_t WatchdogIntervalMicroseconds(const char* usec, const char* pid);

#endif
