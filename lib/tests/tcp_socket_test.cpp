#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SocketFailure.h"
#include "TCP_ClientSocket.h"
#include "FreePort.h"
#include "TCP_ServerSocket.h"

namespace {

// One established loopback connection, as the console and the device drivers
// hold them.
struct Connection {
    const int port = FreePort();
    TCP_ServerSocket listener{port};
    TCP_ClientSocket client;
    TCP_ServerSocket server;

    Connection() {
        client.Open("127.0.0.1", port);
        listener.Accept(server);
    }
};

TEST(TcpSocket, BindingAPortInUseFailsButRebindingAfterCloseSucceeds) {
    const int port = FreePort();
    {
        TCP_ServerSocket listener(port);
        EXPECT_EQ(SocketFailureOf([&] { TCP_ServerSocket second(port); }),
                  "TCP Server Socket: Could not bind to port: Address already in use");

        // The server end closes first, so its side of the connection lingers
        // in TIME_WAIT on the port.
        TCP_ClientSocket client;
        client.Open("127.0.0.1", port);
        TCP_ServerSocket server;
        listener.Accept(server);
        server.Close();
        std::string text;
        EXPECT_EQ(client.Recv(text), 0);
    }
    EXPECT_EQ(SocketFailureOf([&] { TCP_ServerSocket again(port); }), "");
}

TEST(TcpSocket, TextReceiveTakesAtMost500Bytes) {
    Connection c;
    std::string sent;
    for (int k = 0; k < 700; ++k) sent += static_cast<char>('a' + k % 26);
    c.client << sent;
    std::string first, second;
    c.server >> first;
    c.server >> second;
    EXPECT_EQ(first, sent.substr(0, 500));
    EXPECT_EQ(second, sent.substr(500));
}

TEST(TcpSocket, TextIsCutAtAZeroByteWhileTheCountCoversEverything) {
    Connection c;
    ASSERT_TRUE(c.client.Send("abc\0def", 7));
    std::string text;
    EXPECT_EQ(c.server.Recv(text), 7);
    EXPECT_EQ(text, "abc");
}

TEST(TcpSocket, RawSendAndReceiveCarryBinaryBytes) {
    Connection c;
    const char frame[] = {'\x00', '\xff', '\x10', '\x00', '\x7f'};
    ASSERT_TRUE(c.server.Send(frame, sizeof frame));
    char received[16] = {};
    ASSERT_EQ(c.client.Recv(received, sizeof received), static_cast<int>(sizeof frame));
    EXPECT_EQ(std::string(received, sizeof frame), std::string(frame, sizeof frame));
}

// A reply that arrives in pieces is gathered whole; a silent or closed peer
// ends the wait with what has arrived. Both the receive loop and the single
// receive that waits for all bytes keep to this.
class WholeReceive : public testing::TestWithParam<int (TCP_Socket::*)(char*, int) const> {};

TEST_P(WholeReceive, GathersPiecesWithinTheTimeOut) {
    const auto receive = GetParam();
    Connection c;
    ASSERT_TRUE(c.client.SetReceiveTimeout(0.2));
    // The time-out reads back as set, rounded up to the kernel's tick.
    EXPECT_GE(c.client.ReceiveTimeout(), 0.2 - 1e-6);
    EXPECT_LT(c.client.ReceiveTimeout(), 0.22);
    ASSERT_TRUE(c.server.Send("ab", 2));
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.server.Send("cd", 2);
    });
    char received[4] = {};
    EXPECT_EQ((c.client.*receive)(received, 4), 4);
    later.join();
    EXPECT_EQ(std::string(received, 4), "abcd");

    ASSERT_TRUE(c.server.Send("xyz", 3));
    char more[8] = {};
    EXPECT_EQ((c.client.*receive)(more, 8), 3);  // the peer fell silent
    EXPECT_EQ((c.client.*receive)(more, 8), -1);  // nothing at all within the time-out
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    c.server.Close();
    EXPECT_EQ((c.client.*receive)(more, 8), 0);  // end of stream
}

INSTANTIATE_TEST_SUITE_P(TcpSocket, WholeReceive, testing::Values(&TCP_Socket::RecvAll, &TCP_Socket::RecvWhole));

// A wait of no time at all takes what is there, and says EAGAIN when nothing is.
TEST(TcpSocket, ReceiveWithinNoTimeTakesOnlyWhatIsThere) {
    Connection c;
    char received[8] = {};
    EXPECT_EQ(c.client.RecvWithin(received, 8, 0), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    ASSERT_TRUE(c.server.Send("ok", 2));
    EXPECT_EQ(c.client.RecvWithin(received, 8, 1.0), 2);
    EXPECT_EQ(std::string(received, 2), "ok");
}

TEST(TcpSocket, PeerCloseMakesReadingThrow) {
    Connection c;
    c.client.Close();
    std::string text = "stale";
    EXPECT_EQ(SocketFailureOf([&] { c.server >> text; }).rfind("TCP Server Socket: Could not read from socket: ", 0), 0u);
    EXPECT_EQ(text, "");

    Connection d;
    d.server.Close();
    EXPECT_EQ(SocketFailureOf([&] { d.client >> text; }).rfind("TCP Client Socket failed: Could not read from socket: ", 0),
              0u);
}

// The first write after the peer left may still be accepted by the system;
// a later one fails, and no SIGPIPE ends the process.
template <typename Socket>
std::string writeUntilFailure(const Socket& socket) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string failure = SocketFailureOf([&] { socket << "ping\n"; });
        if (!failure.empty()) return failure;
        usleep(1000);
    }
    return "";
}

TEST(TcpSocket, WritingToAClosedPeerThrowsWithoutASignal) {
    Connection c;
    c.client.Close();
    EXPECT_EQ(writeUntilFailure(c.server).rfind("TCP Server Socket: Could not write to socket: ", 0), 0u);

    Connection d;
    d.server.Close();
    EXPECT_EQ(writeUntilFailure(d.client).rfind("TCP Client Socket failed:  Could not write to socket: ", 0), 0u);
}

TEST(TcpSocket, AReceiveErrorGivesAnEmptyTextAndNoException) {
    Connection c;
    c.client << "never read";
    // Closing with unread data resets the connection.
    c.server.Close();
    std::string text = "stale";
    EXPECT_EQ(SocketFailureOf([&] { c.client >> text; }), "");
    EXPECT_EQ(text, "");
}

TEST(TcpSocket, OpenFailuresNameTheSystemReason) {
    TCP_ClientSocket refused;
    EXPECT_EQ(SocketFailureOf([&] { refused.Open("127.0.0.1", FreePort()); }),
              "TCP Client Socket: Could not bind to port: Connection refused");
    TCP_ClientSocket notAnAddress;
    EXPECT_EQ(SocketFailureOf([&] { notAnAddress.Open("localhost", FreePort()); }),
              "TCP Client Socket: Could not bind to port: Invalid argument");
}

// A peer that does not answer a connection ends a bounded open in time; one
// that refuses or accepts behaves as with the plain open.
TEST(TcpSocket, BoundedOpenGivesUpOnAPeerThatDoesNotAnswer) {
    const int port = FreePort();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // Nobody accepts: once the backlog is full, further handshakes go unanswered.
    std::vector<std::unique_ptr<TCP_ClientSocket>> queued;
    std::string failure;
    for (int k = 0; k < 8 && failure.empty(); ++k) {
        queued.push_back(std::make_unique<TCP_ClientSocket>());
        failure = SocketFailureOf([&] { queued.back()->Open("127.0.0.1", port, 0.2); });
    }
    EXPECT_EQ(failure, "TCP Client Socket: Could not bind to port: Connection timed out");
    ::close(listener);

    TCP_ClientSocket refused;
    EXPECT_EQ(SocketFailureOf([&] { refused.Open("127.0.0.1", FreePort(), 0.2); }),
              "TCP Client Socket: Could not bind to port: Connection refused");
    Connection c;
    TCP_ClientSocket second;
    EXPECT_EQ(SocketFailureOf([&] { second.Open("127.0.0.1", c.port, 0.2); }), "");
}

// The console closes its accepted socket after each client and destroys it
// later; by then the number may belong to another file.
TEST(TcpSocket, ADescriptorIsClosedOnlyOnce) {
    auto c = std::make_unique<Connection>();
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    ::close(lowestFree);
    c->server.Close();
    c->server.Close();
    const int reused = ::open("/dev/null", O_RDONLY);
    ASSERT_LT(reused, lowestFree) << "the closed socket's number was not handed out again";
    c.reset();
    EXPECT_NE(::fcntl(reused, F_GETFD), -1);
    ::close(reused);
}

}  // namespace
