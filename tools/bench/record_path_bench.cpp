// Measures the record path: records per second from a producer through the
// record queue into the data files and UDP datagrams (to a loopback socket),
// against a floor loop that only does one 280-byte sendto and one 280-byte
// buffered file write per record, in the same run; and heap allocations per
// record on the full path.
// Usage: record_path_bench [records]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "BroadcastThread.h"
#include "ToolOptions.h"

namespace {

// Incremented by the replacement operator new below; atomic because any thread of the program may
// allocate.
std::atomic<uint64_t> allocations(0);

// Large enough that rotation is rare, as with files of several megabytes at sea.
const uint32_t FileSizeLimit = 10 * 1024 * 1024;

// Binds a UDP socket to loopback on port 0 so the system picks a free port, then reads it back
// with getsockname. It returns the descriptor, or -1 with port untouched if any step fails.
// Nothing reads from it; it only gives the sends a destination.
int loopbackReceiver(uint16_t& port) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s >= 0) close(s);
        return -1;
    }
    port = ntohs(address.sin_port);
    return s;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Sends each record as one datagram and writes it raw to a buffered file, with no queue between;
// the timed rate includes the final flush but not opening the socket or the file.
double floorLoop(uint64_t records, uint16_t port, const std::string& dir) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::ofstream file(dir + "/floor", std::ios::binary);
    LogEntryRep record;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t k = 0; k < records; ++k) {
        // Only the sequence number changes from one record to the next.
        record.sequenceNumber = static_cast<unsigned long long>(k);
        sendto(s, &record, sizeof record, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        file.write(reinterpret_cast<const char*>(&record), sizeof record);
    }
    file.flush();
    const double elapsed = seconds(start);
    close(s);
    return records / elapsed;
}

double fullPath(uint64_t records, uint16_t port, const std::string& dir, double& allocationsPerRecord) {
    // Built on the first call only; a later call would reuse the first call's port and directory.
    static BroadcastThread& XERF = *new BroadcastThread("127.0.0.1", port, dir.c_str(), FileSizeLimit, true);
    const auto start = std::chrono::steady_clock::now();
    XERF.Start(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the data directory is set up
    // Counting starts after start-up, so the allocations of setting up the thread and its
    // directory are left out.
    const uint64_t before = allocations;
    const auto steady = std::chrono::steady_clock::now();
    for (uint64_t k = 0; k < records; ++k) {
        // Each record is filled in place in the slot AllocateLogEntry returns and handed over by
        // CommitLogEntry.
        QueueEntry& slot = XERF.AllocateLogEntry();
        slot.Command = WriteToLog;
        slot.LogData.sequenceNumber = static_cast<unsigned long long>(k);
        XERF.CommitLogEntry();
    }
    while (XERF.Queued() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double elapsed = seconds(steady);
    // Taken before the shutdown entry so shutting down adds nothing: 400 allocations over 200000
    // records give 0.0020.
    allocationsPerRecord = double(allocations - before) / records;
    // Shutdown goes through the same queue as the records, after the last of them, and Wait
    // follows.
    QueueEntry& last = XERF.AllocateLogEntry();
    last.Command = Shutdown;
    XERF.CommitLogEntry();
    XERF.Wait();
    (void)start;
    return records / elapsed;
}

// Every allocation of the program is counted.
__attribute__((noinline)) void* obtain(size_t size) { return std::malloc(size); }
__attribute__((noinline)) void release(void* p) { std::free(p); }

}  // namespace

// Replacing the global operator new routes every allocation of the program through the counter; a
// null from malloc becomes std::bad_alloc.
void* operator new(size_t size) {
    ++allocations;
    if (void* p = obtain(size)) return p;
    throw std::bad_alloc();
}
// Both delete forms, unsized and sized, release through free, to match the malloc in obtain.
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }

int main(int argc, char** argv) {
    uint64_t records = 200000;
    ToolOptions command("record_path_bench",
                        "The record path (queue, data files, datagrams) against a floor loop of bare sends and\n"
                        "writes, and heap allocations per record.");
    command.Whole("records", records, 1, 1000000000, "records to send through each (default 200000)");
    const int status = command.Parse(argc, argv);
    if (status >= 0) return status;
    char pattern[] = "/tmp/record_path_bench.XXXXXX";
    // mkdtemp creates the directory and writes its name into pattern in place, which dir then
    // copies.
    if (mkdtemp(pattern) == nullptr) {
        std::perror("record_path_bench: cannot make a scratch directory");
        return 1;
    }
    const std::string dir = pattern;
    uint16_t port = 0;
    const int receiver = loopbackReceiver(port);
    if (receiver < 0) {
        std::perror("record_path_bench: cannot open a loopback receiver");
        return 1;
    }

    const double floor = floorLoop(records, port, dir);
    double perRecord = 0;
    // The floor writes to dir/floor and the full path under dir/data, so the remove_all at the end
    // takes both.
    const double full = fullPath(records, port, dir + "/data", perRecord);

    std::printf("records                     %llu of 280 bytes\n", static_cast<unsigned long long>(records));
    std::printf("floor (sendto + write)      %.0f records/s\n", floor);
    std::printf("full path (queue, Log, UDP) %.0f records/s\n", full);
    // For example, 150000 records/s on the full path against 300000 on the floor prints 50.0 %.
    std::printf("full path / floor           %.1f %%\n", full / floor * 100);
    std::printf("heap allocations per record %.4f\n", perRecord);
    close(receiver);
    std::filesystem::remove_all(dir);
    return 0;
}
