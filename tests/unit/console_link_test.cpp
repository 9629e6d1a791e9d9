/*
 * Tests ConsoleLink, which reads console requests from an accepted TCP connection. The tests cover
 * how the bytes a client sends are cut into requests, how a closed, reset or idle client ends
 * reading with ConsoleClientGone, and the texts and environment setting of the idle limit. Each
 * Session builds a loopback connection: a listener on a free port, a raw client socket the test
 * controls, and the accepted end wrapped in a ConsoleLink. The framing cases send pieces from a
 * second thread while the main thread reads requests through the link.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleLink.h"
#include "FreePort.h"
#include "TCP_ServerSocket.h"

namespace {

// A console connection: the logger's end as a ConsoleLink, the client's as
// a plain socket the test writes to byte by byte, closes or resets.
struct Session {
    // Members initialise in declaration order, so port is set before the listener binds to it.
    const int port = FreePort();
    TCP_ServerSocket listener{port};
    TCP_ServerSocket accepted;
    int client = -1;

    // On loopback, connect returns once the connection sits in the listener's backlog, so the
    // Accept that follows finds it waiting.
    explicit Session(int idleSeconds = 60) : link(nullptr) {
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
        listener.Accept(accepted);
        // The link is made only after Accept has filled accepted, because it reads from that
        // socket.
        link = new ConsoleLink(accepted, idleSeconds);
    }
    ~Session() {
        delete link;
        if (client >= 0) ::close(client);
    }

    // Each piece as one send, with a pause after it so that it arrives as
    // one receive.
    void send(const std::vector<std::string>& pieces, double pauseSeconds = 0.03) {
        for (const std::string& piece : pieces) {
            // MSG_NOSIGNAL makes a send to a peer that has gone return an error rather than raise
            // SIGPIPE, which would end the test process.
            ASSERT_EQ(::send(client, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
            std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
        }
    }
    std::string request() {
        std::string r;
        *link >> r;
        return r;
    }
    std::string received() {
        char buffer[256];
        // MSG_DONTWAIT returns at once when nothing is waiting, giving an empty string; this reads
        // what the link wrote before it closed.
        const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    ConsoleLink* link;
};

// One piece per character, so each byte is its own send: "ab" becomes {"a", "b"}.
std::vector<std::string> bytesOf(const std::string& text) {
    std::vector<std::string> bytes;
    for (char c : text) bytes.emplace_back(1, c);
    return bytes;
}

struct FramingCase {
    const char* name;
    std::vector<std::string> pieces;
    double pause;
    std::vector<std::string> requests;
};

// Lets gtest show the case's name instead of its raw bytes.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class ConsoleFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(ConsoleFraming, Requests) {
    const FramingCase& c = GetParam();
    Session s;
    std::thread sender([&] { s.send(c.pieces, c.pause); });
    std::vector<std::string> requests;
    // Reads exactly as many requests as the case lists, while the sender thread is still sending.
    for (size_t k = 0; k < c.requests.size(); ++k) requests.push_back(s.request());
    sender.join();
    EXPECT_EQ(requests, c.requests);
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case becomes a test named by its name field. In LongestRequest, 600 bytes arrive as one
// request of 500 bytes and a second holding the last 100 with the line end. In
// ZeroByteCutsAsAReceiveDoes, only one request, "ab", is read and compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleFraming,
    testing::Values(
        // A receive that holds a line end is a request as it stands, the rest of
        // the receive included.
        FramingCase{"WholeLines", {"status\r\n", "stop\r\nstart\r\n", "setscale\n"}, 0.05,
                    {"status\r\n", "stop\r\nstart\r\n", "setscale\n"}},
        FramingCase{"OneByteAtATime", concat(bytesOf("status\r\n"), bytesOf("setscale 2\r\n")), 0.01,
                    {"status\r\n", "setscale 2\r\n"}},
        // Telnet's CR NUL, a byte at a time: the NUL is not the start of the next request.
        FramingCase{"CarriageReturnNul", concat(bytesOf(std::string("quit\r\0", 6)), bytesOf("stop\r\n")), 0.01,
                    {"quit\r", "stop\r\n"}},
        // An LF that trails its CR by longer than the grace ends no second request.
        FramingCase{"LateLineFeed", {"s", "tatus\r", "\n", "stop\r\n"}, 0.3, {"status\r", "stop\r\n"}},
        // Several bytes without a line end, then quiet: a request of their own.
        FramingCase{"NoLineEnd", {"setscale", "INV on"}, 0.5, {"setscale", "INV on"}},
        FramingCase{"LongestRequest", {std::string(600, 'x') + "\r\n"}, 0.05,
                    {std::string(500, 'x'), std::string(100, 'x') + "\r\n"}},
        FramingCase{"ZeroByteCutsAsAReceiveDoes", {std::string("ab\0cd\r\n", 7)}, 0.05, {"ab"}}),
    [](const testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

TEST(ConsoleLink, AClientThatClosesOrResetsIsGone) {
    for (bool reset : {false, true}) {
        Session s;
        s.send({"stat"});
        if (reset) {
            // SO_LINGER on with a zero timeout makes close send a reset instead of an orderly end.
            const linger abort = {1, 0};
            ASSERT_EQ(::setsockopt(s.client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
        }
        ::close(s.client);
        // Set to -1 so the Session destructor does not close the socket a second time.
        s.client = -1;
        try {
            s.request();
            ADD_FAILURE() << "no end seen, reset " << reset;
        } catch (const ConsoleClientGone& gone) {
            // idle is false here, which tells a client that left apart from one closed for idling.
            EXPECT_FALSE(gone.idle);
        }
        // The peer address stays readable after the client has gone.
        EXPECT_NE(s.link->Address().find("127.0.0.1:"), std::string::npos);
    }
}

TEST(ConsoleLink, AnIdleClientIsToldAndClosed) {
    Session s(1);
    const auto start = std::chrono::steady_clock::now();
    try {
        s.request();
        ADD_FAILURE() << "the idle client was not closed";
    } catch (const ConsoleClientGone& gone) {
        EXPECT_TRUE(gone.idle);
    }
    // The limit is checked with 50 ms of slack below the one second set.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
    // The idle text goes to the client, framed by CR LF, before the link closes.
    EXPECT_EQ(s.received(), "\r\nConsole idle for 1 second: closing\r\n");
}

TEST(ConsoleLink, IdleTexts) {
    // The default limit reads as 30 minutes. Units are singular for one ("1 minute", and "1
    // second" above) and plural otherwise.
    EXPECT_EQ(ConsoleLink::IdleText(ConsoleLink::IdleLimitSeconds), "Console idle for 30 minutes: closing");
    EXPECT_EQ(ConsoleLink::IdleText(60), "Console idle for 1 minute: closing");
    EXPECT_EQ(ConsoleLink::IdleText(3), "Console idle for 3 seconds: closing");
}

TEST(ConsoleLink, TheEnvironmentMayOnlyShortenTheIdleLimit) {
    const struct {
        const char* value;
        int seconds;
    } cases[] = {{nullptr, 1800}, {"5", 5}, {"1800", 1800}, {"3600", 1800}, {"0", 1800}, {"-4", 1800}, {"5s", 1800}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("LOGGER_CONSOLE_IDLE_SECONDS", c.value, 1);
        else
            unsetenv("LOGGER_CONSOLE_IDLE_SECONDS");
        EXPECT_EQ(ConsoleLink::IdleSeconds(), c.seconds) << (c.value ? c.value : "unset");
    }
    // Unset again so that later tests see the default limit.
    unsetenv("LOGGER_CONSOLE_IDLE_SECONDS");
}

}  // namespace
