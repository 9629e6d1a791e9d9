#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SocketFailure.h"
#include "UDP_Socket.h"
#include "UdpReceiver.h"

namespace {

TEST(UdpSocket, SendsOneDatagramPerCallIncludingAnEmptyOne) {
    UdpReceiver receiver;
    UDP_Socket socket;
    const std::string record(280, '\xA5');
    socket.SendTo(record.data(), 280, "127.0.0.1", receiver.Port());
    socket.SendTo("", 0, "127.0.0.1", receiver.Port());
    EXPECT_EQ(receiver.Receive(5), record);
    EXPECT_EQ(receiver.Receive(5), std::string());
}

// More datagrams than one call takes: each whole, once, in order. A send
// that fails at the first datagram throws with the system's reason.
TEST(UdpSocket, SendsEachOfABatchInOrder) {
    UdpReceiver receiver;
    UDP_Socket socket;
    std::vector<std::string> records;
    std::vector<const void*> buffers;
    for (int k = 0; k < 100; ++k) records.push_back(std::string(280, static_cast<char>(k)));
    for (const std::string& r : records) buffers.push_back(r.data());
    uint32_t sent = 0;
    while (sent < buffers.size())
        sent += socket.SendEach(buffers.data() + sent, 280, static_cast<uint32_t>(buffers.size()) - sent, "127.0.0.1",
                                receiver.Port());
    EXPECT_EQ(sent, 100u);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(receiver.Receive(5), records[static_cast<size_t>(k)]) << "datagram " << k;

    const std::string tooLong(70000, 'x');
    const void* oversized[] = {tooLong.data(), tooLong.data()};
    EXPECT_EQ(SocketFailureOf([&] { socket.SendEach(oversized, 70000, 2, "127.0.0.1", receiver.Port()); }),
              "UDP Socket: Sendto failed.\n: Message too long");
}

TEST(UdpSocket, AcceptsAHostNameFromTheHostsFile) {
    UdpReceiver receiver;
    UDP_Socket socket;
    socket.SendTo("x", 1, "localhost", receiver.Port());
    EXPECT_EQ(receiver.Receive(5), "x");
}

// A plain datagram socket may not send to a broadcast address; this one is
// allowed to from its construction on.
TEST(UdpSocket, SendsToASubnetBroadcastAddress) {
    UdpReceiver receiver(0, "0.0.0.0");
    const int plain = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in broadcast{};
    broadcast.sin_family = AF_INET;
    broadcast.sin_port = htons(receiver.Port());
    ::inet_pton(AF_INET, "127.255.255.255", &broadcast.sin_addr);
    EXPECT_EQ(::sendto(plain, "x", 1, 0, reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast), -1);
    ::close(plain);

    UDP_Socket socket;
    EXPECT_EQ(SocketFailureOf([&] { socket.SendTo("y", 1, "127.255.255.255", receiver.Port()); }), "");
    EXPECT_EQ(receiver.Receive(5), "y");
}

// The peer is a plain socket: the UDP_Socket gets its own port at its first
// send, and the peer answers there.
TEST(UdpSocket, ReceiveKeepsOnlyWhatFitsAndNamesTheSender) {
    const int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in peerAddress{};
    peerAddress.sin_family = AF_INET;
    peerAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(peer, reinterpret_cast<const sockaddr*>(&peerAddress), sizeof peerAddress), 0);
    socklen_t length = sizeof peerAddress;
    ::getsockname(peer, reinterpret_cast<sockaddr*>(&peerAddress), &length);

    UDP_Socket socket;
    socket.SendTo("hello", 5, "127.0.0.1", ntohs(peerAddress.sin_port));
    char request[16];
    sockaddr_in from{};
    length = sizeof from;
    ASSERT_EQ(::recvfrom(peer, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &length), 5);
    const std::string longReply(300, 'L');
    ::sendto(peer, longReply.data(), longReply.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
    ::sendto(peer, "next", 4, 0, reinterpret_cast<const sockaddr*>(&from), length);

    char buffer[300] = {};
    std::string address;
    uint16_t port = 0;
    EXPECT_EQ(socket.RecvFrom(buffer, 100, address, port), 100);
    EXPECT_EQ(std::string(buffer, 101), std::string(100, 'L') + '\0');
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, ntohs(peerAddress.sin_port));
    // The rest of the long datagram is gone; the next call gets the next one.
    EXPECT_EQ(socket.RecvFrom(buffer, sizeof buffer, address, port), 4);
    EXPECT_EQ(std::string(buffer, 4), "next");
    ::close(peer);
}

TEST(UdpSocket, OptionCallsAndTheirFailures) {
    UDP_Socket socket;
    EXPECT_EQ(SocketFailureOf([&] { socket.SetMulticastTTL(4); }), "");
    EXPECT_EQ(SocketFailureOf([&] { socket.Disconnect(); }), "");
    // A group is never looked up by name.
    EXPECT_EQ(SocketFailureOf([&] { socket.JoinGroup("localhost"); }).rfind("UDP Socket: Multicast group join failed: ", 0),
              0u);
    EXPECT_EQ(SocketFailureOf([&] { socket.LeaveGroup("239.1.2.3"); }),
              "UDP Socket: Multicast group leave failed: Cannot assign requested address");
}

}  // namespace
