/*
 * Checks ServiceNotifier against a local datagram socket that plays the service manager. Each Send
 * must arrive as one datagram, to either a filesystem path or an abstract name. Names that cannot
 * be used must leave the notifier disabled, with Problem saying why unless no name was given. A
 * separate free function turns the usec and pid strings into a watchdog interval, which is 0
 * whenever the strings are unusable or the pid names another process.
 */
#include "ServiceNotifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "TempDir.h"

namespace {

// A bound datagram socket standing in for the service manager.
class Manager {
public:
    // A leading '@' becomes a leading NUL byte, which selects the Linux abstract namespace. The
    // address length counts the terminating zero only for a path; the zero comes from the = {}
    // initialisation.
    explicit Manager(const std::string& name) : _socket(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        const bool abstract = name[0] == '@';
        if (abstract) address.sun_path[0] = '\0';
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));
        EXPECT_EQ(bind(_socket, reinterpret_cast<sockaddr*>(&address), length), 0) << name;
        // With a 5 s receive timeout, a datagram that never arrives makes Receive return
        // "(nothing)" instead of hanging the test.
        timeval wait = {5, 0};
        (void)setsockopt(_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Manager() { close(_socket); }
    std::string Receive() {
        char buffer[256];
        const ssize_t count = recv(_socket, buffer, sizeof buffer, 0);
        // Datagram sockets keep message boundaries, so each recv returns exactly one Send and the
        // two messages are compared separately.
        return count < 0 ? std::string("(nothing)") : std::string(buffer, static_cast<size_t>(count));
    }

private:
    int _socket;
};

TEST(ServiceNotifier, SendsOneDatagramPerMessageToAPathOrAnAbstractName) {
    TempDir dir;
    // The abstract name carries the process id so that concurrent test runs do not collide on the
    // same name.
    for (const std::string& name : {dir / "notify", "@logger-unit-notify-" + std::to_string(getpid())}) {
        Manager manager(name);
        ServiceNotifier notifier(name.c_str());
        ASSERT_TRUE(notifier.Enabled()) << notifier.Problem();
        EXPECT_TRUE(notifier.Send("READY=1\nSTATUS=logging"));
        EXPECT_TRUE(notifier.Send("WATCHDOG=1"));
        EXPECT_EQ(manager.Receive(), "READY=1\nSTATUS=logging");
        EXPECT_EQ(manager.Receive(), "WATCHDOG=1");
    }
}

TEST(ServiceNotifier, UnusableNamesSendNothingAndSayWhy) {
    struct Case {
        const char* name;
        const char* problem;  // empty: no socket and nothing to say
    };
    // sun_path holds 108 bytes. "/" plus 108 characters is 109 and cannot fit; "/" plus 107
    // exactly fills it and is rejected as well.
    const std::string tooLong = "/" + std::string(108, 'x');
    const std::string longest = "/" + std::string(107, 'x');  // no room for the terminating zero
    for (const Case& c : {Case{nullptr, ""}, Case{"", ""}, Case{"relative/path", "is neither a path nor an abstract name"},
                          Case{"vsock:2:1234", "is neither a path nor an abstract name"},
                          Case{tooLong.c_str(), "is too long"}, Case{longest.c_str(), "is too long"}}) {
        ServiceNotifier notifier(c.name);
        EXPECT_FALSE(notifier.Enabled()) << (c.name ? c.name : "null");
        EXPECT_FALSE(notifier.Send("READY=1"));
        if (c.problem[0] == '\0')
            EXPECT_EQ(notifier.Problem(), "");
        else
            EXPECT_NE(notifier.Problem().find(c.problem), std::string::npos) << notifier.Problem();
    }
}

// An interval is returned only when usec is a plain non-negative decimal that fits in 64 bits. The
// pid must also be absent, empty or this process. Another pid, "12x", "-5", "3e6" or a 20-digit
// value above 2^64 all give 0.
TEST(ServiceNotifier, WatchdogIntervalOnlyForThisProcess) {
    const std::string self = std::to_string(getpid());
    const std::string other = std::to_string(getpid() + 1);
    struct Case {
        const char* usec;
        const char* pid;
        uint64_t interval;
    };
    for (const Case& c : {Case{"30000000", nullptr, 30000000}, Case{"30000000", self.c_str(), 30000000},
                          Case{"30000000", "", 30000000}, Case{"30000000", other.c_str(), 0},
                          Case{"30000000", "12x", 0}, Case{nullptr, nullptr, 0}, Case{"", nullptr, 0},
                          Case{"-5", nullptr, 0}, Case{"3e6", nullptr, 0}, Case{"99999999999999999999", nullptr, 0}})
        EXPECT_EQ(WatchdogIntervalMicroseconds(c.usec, c.pid), c.interval)
            << (c.usec ? c.usec : "null") << " " << (c.pid ? c.pid : "null");
}

}  // namespace
