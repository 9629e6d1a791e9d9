#include "ServiceNotifier.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "SystemError.h"

namespace {

// Whole decimal digits only, within 64 bits; false otherwise.
bool readWhole(const char* text, uint64_t& value) {
    if (text == nullptr || *text == '\0') return false;
    value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

}  // namespace

ServiceNotifier::ServiceNotifier(const char* socketName) : _socket(-1), _address(), _addressLength(0) {
    if (socketName == nullptr || *socketName == '\0') return;
    const std::string name(socketName);
    if (name[0] != '/' && name[0] != '@') {
        _problem = "NOTIFY_SOCKET '" + name + "' is neither a path nor an abstract name";
        return;
    }
    if (name.size() > sizeof _address.sun_path || (name[0] == '/' && name.size() == sizeof _address.sun_path)) {
        _problem = "NOTIFY_SOCKET '" + name + "' is too long for a unix socket";
        return;
    }
    _address.sun_family = AF_UNIX;
    std::memcpy(_address.sun_path, name.data(), name.size());
    // An abstract name starts with a zero byte and has no terminating one.
    if (name[0] == '@') _address.sun_path[0] = '\0';
    _addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (name[0] == '/' ? 1 : 0));
    _socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (_socket < 0) _problem = "cannot make a socket for NOTIFY_SOCKET: " + SystemErrorText(errno);
}

ServiceNotifier::~ServiceNotifier() {
    if (_socket >= 0) close(_socket);
}

ServiceNotifier& ServiceNotifier::ForThisProcess() {
    // Never destroyed, so its socket stays open for a worker still sending
    // while main returns.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, before the environment could change
    static ServiceNotifier& notifier = *new ServiceNotifier(std::getenv("NOTIFY_SOCKET"));
    return notifier;
}

bool ServiceNotifier::Send(const std::string& message) const {
    if (_socket < 0) return false;
    // A manager that does not read must never hold up the logger: the
    // message is dropped instead.
    const ssize_t sent = sendto(_socket, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&_address), _addressLength);
    return sent == static_cast<ssize_t>(message.size());
}

uint64_t WatchdogIntervalMicroseconds(const char* usec, const char* pid) {
    uint64_t interval = 0;
    if (!readWhole(usec, interval)) return 0;
    uint64_t owner = 0;
    if (pid != nullptr && *pid != '\0' && (!readWhole(pid, owner) || owner != static_cast<uint64_t>(getpid())))
        return 0;
    return interval;
}
