#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BroadcastThread.h"
#include "OutputCapture.h"
#include "RecordReader.h"
#include "TempDir.h"
#include "TestProducer.h"
#include "UdpReceiver.h"

namespace {

std::string namespaceOf(pid_t process) {
    char link[64] = {};
    const std::string path = "/proc/" + std::to_string(process) + "/ns/net";
    const ssize_t length = readlink(path.c_str(), link, sizeof link - 1);
    return length > 0 ? std::string(link, static_cast<size_t>(length)) : "";
}

// Only in a network namespace of its own may a test take loopback's address
// away. The test runner that started this process lives outside it; when
// either namespace cannot be told, the answer is no.
bool inPrivateNetwork() {
    const std::string own = namespaceOf(getpid()), parent = namespaceOf(getppid());
    return !own.empty() && !parent.empty() && own != parent;
}

// Takes the loopback address away or gives it back. Without it no route
// leads to 127.0.0.1, so every send fails at once and nothing can leave the
// machine. (Taking loopback down is not enough: its local routes stay and
// sends succeed into nowhere.)
bool setLoopbackAddress(bool present) {
    const int control = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = present ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY);
    std::memcpy(&request.ifr_addr, &address, sizeof address);
    const bool done = ioctl(control, SIOCSIFADDR, &request) == 0;
    close(control);
    return done;
}

template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Recording {
    TempDir dir;
    UdpReceiver receiver;
    std::unique_ptr<BroadcastThread> thread;
    TestProducer producer;
    RecordReader reader{dir.Path()};

    explicit Recording(const char* destination)
        : thread(std::make_unique<BroadcastThread>(destination, receiver.Port(), dir.Path().c_str(), 28000, true)),
          producer(*thread) {}

    std::vector<std::string> Write(uint64_t first, uint64_t count) {
        std::vector<std::string> written;
        for (uint64_t n = first; n < first + count; ++n) {
            producer.Write(TestProducer::TestRecord(n));
            written.push_back(RecordBytes(TestProducer::TestRecord(n)));
        }
        return written;
    }

    std::vector<std::string> Receive(size_t count) {
        std::vector<std::string> received;
        while (received.size() < count) {
            auto datagram = receiver.Receive(10);
            if (!datagram) break;
            received.push_back(*datagram);
        }
        return received;
    }

    std::vector<std::string> Stored(const std::string& run) {
        std::vector<std::string> bytes;
        for (const LogEntryRep& record : reader.ReadRun(run)) bytes.push_back(RecordBytes(record));
        return bytes;
    }
};

const std::string LinkDown = "UDP broadcast failed: UDP Socket: Sendto failed.\n: Network is unreachable\n";

// Records keep flowing into the files while the link is lost; each streak of
// failures is reported once, its end too, and the end datagram follows the
// same rule.
TEST(BroadcastLink, ALostLinkCostsNoRecordAndIsReportedOncePerStreak) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "takes the loopback address away: needs a network namespace of its own";
    Recording recording("127.0.0.1");
    std::string errors;
    std::vector<std::string> before, during, after, receivedBefore, receivedAfter;
    bool linkDown = false, runChanged = false, linkUp = false, linkDownAgain = false;
    {
        OutputCapture out(1), err(2);
        recording.thread->Start(nullptr);
        before = recording.Write(0, 5);
        receivedBefore = recording.Receive(5);

        linkDown = setLoopbackAddress(false);
        during = recording.Write(5, 5);
        // Once the next run exists, every record before it has been handled.
        recording.producer.Command(ChangeLog);
        runChanged = eventually([&] { return recording.reader.Exists("R00001"); });

        linkUp = setLoopbackAddress(true);
        after = recording.Write(10, 5);
        receivedAfter = recording.Receive(5);

        linkDownAgain = setLoopbackAddress(false);
        recording.producer.Command(Shutdown);
        recording.thread->Wait();
        errors = err.Text();
    }
    ASSERT_TRUE(linkDown && runChanged && linkUp && linkDownAgain);

    std::vector<std::string> firstRun = before;
    firstRun.insert(firstRun.end(), during.begin(), during.end());
    EXPECT_EQ(recording.Stored("R00000"), firstRun);
    EXPECT_EQ(recording.Stored("R00001"), after);
    EXPECT_EQ(receivedBefore, before);
    EXPECT_EQ(receivedAfter, after);
    EXPECT_EQ(errors, LinkDown + "UDP broadcast resumed\n" + LinkDown);
    setLoopbackAddress(true);
    EXPECT_FALSE(recording.receiver.Receive(0.2)) << "nothing was queued while the link was down";
}

// "192.168.1.300" looks like an address but is none: the resolver refuses it
// before asking any name service, and from this namespace no query could
// leave the machine anyway.
TEST(BroadcastLink, AnUnresolvableDestinationIsReportedWithoutASystemText) {
    UDP_Socket socket;
    std::string failure;
    try {
        socket.SendTo("x", 1, "192.168.1.300", 9);
    } catch (const SocketException& e) {
        failure = e.Description();
    }
    EXPECT_EQ(failure, "gethostbyname failed.");

    Recording recording("192.168.1.300");
    const std::vector<std::string> records = recording.Write(0, 3);
    recording.producer.Command(Shutdown);
    std::string errors;
    {
        OutputCapture out(1), err(2);
        recording.thread->Start(nullptr);
        recording.thread->Wait();
        errors = err.Text();
    }
    EXPECT_EQ(recording.Stored("R00000"), records);
    EXPECT_EQ(errors, "UDP broadcast failed: gethostbyname failed.\n");
}

}  // namespace
