// The logger against devices that go away, fall silent or slow down, as at
// sea: each case a real logger with the simulators, judged by its records
// and its lines on standard error.

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BacklogStamps.h"
#include "ConsoleClient.h"
#include "Emulation.h"
#include "LoggerProcess.h"
#include "Navsim.h"
#include "Pattern.h"
#include "RecordReader.h"
#include "TempDir.h"
#include "Messages.h"
#include "TimeStamp.h"

namespace {

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double secondsOf(const LogEntryRep& r) { return TimeStamp(r.Epoch).GetDouble(); }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text << '\n';
}

void shutDown(LoggerProcess& logger) {
    ConsoleClient console(logger.ConsolePort());
    console.Send("shutdown\r\n");
    console.ReadUntil("Are you sure? ");
    console.Send("yes\r\n");
    console.ReadToEnd();
    EXPECT_EQ(logger.Child().Wait(30), 0) << logger.Child().Stderr();
}

// The measurements of the box in a record, without the shunt relay.
bool hasPtoData(const LogEntryRep& r) {
    return RecordBytes(r).substr(140, 40) != std::string(40, '\0');
}

void expectContiguous(const std::vector<LogEntryRep>& records) {
    for (size_t k = 0; k < records.size(); ++k)
        ASSERT_EQ(static_cast<unsigned long long>(records[k].sequenceNumber), k) << "record " << k;
}

// CPU time (clock ticks) of each thread of a process so far.
std::map<std::string, long> threadTicks(pid_t pid) {
    std::map<std::string, long> ticks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return ticks;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 2));
        std::string field;
        long utime = 0, stime = 0;
        // Fields 3 .. 13 come before utime (14) and stime (15).
        for (int k = 3; k <= 13; ++k) fields >> field;
        fields >> utime >> stime;
        ticks[entry->d_name] = utime + stime;
    }
    closedir(dir);
    return ticks;
}

// The NAV440's line is unplugged and comes back; later the unit falls
// silent for longer than the report threshold. Records stop while nothing
// comes and resume in the same run; each change is one line; the thread
// that waits for the line sleeps meanwhile.
TEST(Nav440, ComesBackAfterItsLineIsUnpluggedAndReportsSilence) {
    // Unplugged after 2 s for 2.5 s; silent for 6.5 s from the 600th packet on.
    Navsim nav({"--unplugged-ms", "2500", "--pause-every", "600", "--pause-ms", "6500"});
    LoggerOptions options;
    options.realData = true;
    options.logOnStart = true;
    options.ahrsPath = options.gpsPath = nav.LinkPath();
    options.logFileSize = 280000;
    LoggerProcess logger(LoggerMode::Plate, options);
    Process& child = logger.Child();
    pause(2.0);
    nav.Child().Signal(SIGHUP);
    const std::string link = nav.LinkPath();
    ASSERT_TRUE(child.WaitForOutput("Lost the NAV440 on " + link + ": ", 10, true)) << child.Stderr();

    const long perSecond = sysconf(_SC_CLK_TCK);
    const std::map<std::string, long> before = threadTicks(child.Pid());
    const auto start = std::chrono::steady_clock::now();
    pause(1.5);
    const std::map<std::string, long> after = threadTicks(child.Pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double busiest = 0, total = 0;
    for (const auto& thread : after) {
        const auto earlier = before.find(thread.first);
        const double share = static_cast<double>(thread.second - (earlier == before.end() ? 0 : earlier->second)) /
                             static_cast<double>(perSecond) / seconds;
        busiest = std::max(busiest, share);
        total += share;
    }
    std::printf("[ figures  ] while the NAV440 was gone: busiest thread %.1f %% of a core, logger %.1f %%\n",
                busiest * 100, total * 100);
    EXPECT_LT(busiest, 0.3) << "a thread spins while the line is gone";

    ASSERT_TRUE(child.WaitForOutput("NAV440 on " + link + " restored\n", 15, true)) << child.Stderr();
    ASSERT_TRUE(child.WaitForOutput("No NAV440 packets for 5 s\n", 20, true)) << child.Stderr();
    ASSERT_TRUE(child.WaitForOutput("NAV440 packets again after ", 20, true)) << child.Stderr();
    pause(1.0);
    shutDown(logger);

    const std::string err = child.Stderr();
    const Pattern::Groups again = Pattern("NAV440 packets again after ([0-9]+) s\n").Search(err);
    ASSERT_FALSE(again.empty()) << err;
    EXPECT_GE(std::stoi(again[1]), 6);
    EXPECT_LE(std::stoi(again[1]), 12);
    for (const char* line : {"Lost the NAV440 on ", " restored\n", "No NAV440 packets", "packets again"})
        EXPECT_EQ(occurrences(err, line), 1u) << line << " in:\n" << err;
    EXPECT_LT(err.find("Lost the NAV440"), err.find(" restored\n"));
    EXPECT_LT(err.find(" restored\n"), err.find("No NAV440 packets"));

    // Records before, between and after the two gaps, in one run, numbered
    // without a hole: nothing was invented for the time without packets.
    const RecordReader reader(logger.DataDirectory());
    ASSERT_EQ(reader.Runs().size(), 1u);
    const std::vector<LogEntryRep> records = reader.ReadAll();
    expectContiguous(records);
    std::vector<size_t> gaps;
    for (size_t k = 1; k < records.size(); ++k)
        if (secondsOf(records[k]) - secondsOf(records[k - 1]) > 1.5) gaps.push_back(k);
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_GE(gaps[0], 10u);
    EXPECT_GE(gaps[1] - gaps[0], 100u);
    EXPECT_GE(records.size() - gaps[1], 30u);
}

// A PTO box that answers in 50 ms instead of about 1: sampling keeps the
// NAV440's rate, every reply is stored once, in the record of the sample
// that asked for it (one record in about five), the box is never asked
// again before it answered, and the lateness is one line.
TEST(PtoBox, ASlowBoxHasEveryReplyStoredOnceWithoutSlowingSampling) {
    if (UnderEmulation()) GTEST_SKIP() << "measures the sample rate, which under an emulator says nothing";
    Navsim nav({"--rate", "100"});
    LoggerOptions options;
    options.realData = true;
    options.logOnStart = true;
    options.ahrsPath = options.gpsPath = nav.LinkPath();
    options.logFileSize = 2800000;
    options.ptosimOptions = {"--delay-ms", "50"};
    LoggerProcess logger(LoggerMode::Buoy, options);
    Process& child = logger.Child();
    ASSERT_TRUE(child.WaitForOutput("PTO box replies late: ", 15, true)) << child.Stderr();
    pause(10.5);
    shutDown(logger);

    const std::string err = child.Stderr();
    const Pattern::Groups late =
        Pattern("PTO box replies late: ([0-9]+) of the last 100 samples without PTO data\n").Search(err);
    ASSERT_FALSE(late.empty()) << err;
    EXPECT_GE(std::stoi(late[1]), 70);
    EXPECT_EQ(occurrences(err, "PTO box replies late"), 1u) << err;
    EXPECT_EQ(err.find("Lost connection to PTO"), std::string::npos) << err;
    EXPECT_EQ(err.find("beyond its replies"), std::string::npos) << err;
    EXPECT_EQ(logger.PtoBox().EarlyRequests(), 0u) << "asked again before it answered";

    const std::vector<LogEntryRep> records = RecordReader(logger.DataDirectory()).ReadAll();
    expectContiguous(records);
    // The replies in the records, in order, are the box's replies in the
    // order it sent them: none lost, none stored twice, none out of turn.
    // Only the last may be missing, awaited when logging ended.
    const std::vector<std::string> sent = logger.PtoBox().Replies();
    std::vector<size_t> withReply;
    for (size_t k = 0; k < records.size(); ++k)
        if (hasPtoData(records[k])) withReply.push_back(k);
    ASSERT_GE(sent.size(), 100u);
    ASSERT_LE(withReply.size(), sent.size());
    EXPECT_GE(withReply.size() + 1, sent.size()) << "replies thrown away";
    for (size_t n = 0; n < withReply.size(); ++n)
        ASSERT_EQ(RecordBytes(records[withReply[n]]).substr(140, 40), sent[n].substr(0, 40)) << "reply " << n + 1;

    ASSERT_GE(records.size(), 1000u);
    const double span = secondsOf(records.back()) - secondsOf(records.front());
    const double rate = static_cast<double>(records.size() - 1) / span;
    std::printf("[ figures  ] with the PTO box at 50 ms: %.2f records/s over %.1f s, %zu of %zu with a reply\n", rate,
                span, withReply.size(), records.size());
    EXPECT_GE(span, 10.0);
    EXPECT_GE(rate, 99.0);
    // A reply takes 50 ms and the next request goes out with the next
    // sample: at most one record in five can carry one.
    EXPECT_LE(withReply.size() * 4, records.size());
    EXPECT_GE(withReply.size() * 10, records.size()) << "the slow box was asked all along";
}

TEST(ControlLoop, ASlowLabjackIsReportedAndSoIsItsRecovery) {
    if (UnderEmulation()) GTEST_SKIP() << "measures the control loop's rate, which under an emulator says nothing";
    TempDir control;
    const std::string latencyFile = control / "ue9-latency-us";
    LoggerOptions options;
    options.ue9simOptions = {"--latency-file", latencyFile};
    LoggerProcess logger(LoggerMode::Buoy, options);
    Process& child = logger.Child();
    pause(1.0);
    writeFile(latencyFile, "20000");
    ASSERT_TRUE(child.WaitForOutput("Control loop slow: ", 30, true)) << child.Stderr();
    // Back with no reply delay at all, so that a loaded machine still runs
    // the loop well above the mark of recovery.
    writeFile(latencyFile, "0");
    ASSERT_TRUE(child.WaitForOutput("Control loop back to ", 40, true)) << child.Stderr();
    shutDown(logger);

    const std::string err = child.Stderr();
    const Pattern::Groups slow = Pattern("Control loop slow: ([0-9]+) cycles/s\n").Search(err);
    const Pattern::Groups back = Pattern("Control loop back to ([0-9]+) cycles/s\n").Search(err);
    ASSERT_FALSE(slow.empty()) << err;
    ASSERT_FALSE(back.empty()) << err;
    EXPECT_LT(std::stoi(slow[1]), 60) << "the mean of the slow seconds";
    EXPECT_GE(std::stoi(back[1]), 95);
    EXPECT_LT(err.find(slow[0]), err.find(back[0]));
    EXPECT_EQ(occurrences(err, "Control loop slow"), 1u) << err;
    EXPECT_EQ(occurrences(err, "Control loop back"), 1u) << err;
}

// A proxy between the logger and ptosim that spoils the box's byte stream:
// after the replies the plan names it sends one byte more, a mebibyte of
// junk, the reply again, or the head of a reply. Listens on the PTO port of
// address and forwards to ptosim on 127.0.0.1:upstreamPort, one logger
// connection after another.
enum class Spoil { None, ExtraByte, Junk, Twice, HeadOfAReply };

class SpoilingProxy {
public:
    SpoilingProxy(const std::string& address, uint16_t upstreamPort, std::function<Spoil(uint64_t)> plan)
        : _upstreamPort(upstreamPort), _plan(std::move(plan)) {
        _listener = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(PTO_Port);
        inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        if (bind(_listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(_listener, 4) != 0)
            throw std::runtime_error("proxy cannot listen on " + address);
        _thread = std::thread([this] { run(); });
    }
    ~SpoilingProxy() {
        _stop = true;
        _thread.join();
        close(_listener);
    }
    uint64_t Replies() const { return _replies; }

private:
    bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 50) > 0;
    }
    static bool writeAll(int fd, const char* bytes, size_t n) {
        while (n > 0) {
            const ssize_t sent = send(fd, bytes, n, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes += sent;
            n -= static_cast<size_t>(sent);
        }
        return true;
    }
    void run() {
        while (!_stop) {
            if (!readable(_listener)) continue;
            const int client = accept(_listener, nullptr, nullptr);
            if (client < 0) continue;
            const int box = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_port = htons(_upstreamPort);
            inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
            if (connect(box, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) forward(client, box);
            close(box);
            close(client);
        }
    }
    void forward(int client, int box) {
        std::string pending;
        char bytes[4096];
        while (!_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {box, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            if (p[0].revents != 0) {
                const ssize_t n = recv(client, bytes, sizeof bytes, 0);
                if (n <= 0 || !writeAll(box, bytes, static_cast<size_t>(n))) return;
            }
            if (p[1].revents != 0) {
                const ssize_t n = recv(box, bytes, sizeof bytes, 0);
                if (n <= 0) return;
                pending.append(bytes, static_cast<size_t>(n));
                while (pending.size() >= sizeof(PTO_ControllerDataRep)) {
                    const std::string reply = pending.substr(0, sizeof(PTO_ControllerDataRep));
                    pending.erase(0, reply.size());
                    if (!writeAll(client, reply.data(), reply.size()) || !spoil(client, reply, _plan(++_replies)))
                        return;
                }
            }
        }
    }
    bool spoil(int client, const std::string& reply, Spoil how) {
        switch (how) {
            case Spoil::None:
                return true;
            case Spoil::ExtraByte:
                return writeAll(client, "\xa5", 1);
            case Spoil::Twice:
                return writeAll(client, reply.data(), reply.size());
            case Spoil::HeadOfAReply:
                return writeAll(client, reply.data(), 20);
            case Spoil::Junk: {
                std::string junk(1 << 20, '\0');
                std::mt19937 random(25);  // NOLINT(cert-msc51-cpp): the same junk in every run
                for (char& c : junk) c = static_cast<char>(random());
                return writeAll(client, junk.data(), junk.size());
            }
        }
        return true;
    }

    const uint16_t _upstreamPort;
    const std::function<Spoil(uint64_t)> _plan;
    int _listener;
    std::atomic<bool> _stop{false};
    std::atomic<uint64_t> _replies{0};
    std::thread _thread;
};

// The logger's PTO box seen through the proxy: ptosim on port 6670 of
// 127.0.0.1, the logger told to find the box on 127.0.0.2.
LoggerOptions throughProxy(const Navsim& nav) {
    LoggerOptions options;
    options.realData = true;
    options.logOnStart = true;
    options.ahrsPath = options.gpsPath = nav.LinkPath();
    options.logFileSize = 2800000;
    options.ptosimOptions = {"--address", "127.0.0.1", "--port", "6670"};
    options.environment = {"LOGGER_PTO_ADDRESS=127.0.0.2"};
    return options;
}

// Each record's PTO data is one of the box's replies, in the order sent and
// never twice, or absent; at most `wrong` records carry something else.
// Replies repeat (the piston passes the same places on its way up and down),
// so a record may match several of them: the records in step are the longest
// chain whose replies were sent in strictly increasing order, and every other
// record carrying a reply counts as wrong. Returns how many records carry a reply.
size_t expectRepliesInStep(const std::vector<LogEntryRep>& records, const std::vector<std::string>& sent,
                           size_t wrong) {
    std::map<std::string, std::vector<size_t>> where;
    for (size_t n = 0; n < sent.size(); ++n) where[sent[n].substr(0, 40)].push_back(n);
    // ends[L]: the earliest reply that a chain of L + 1 records in step can end with.
    std::vector<size_t> ends;
    size_t stored = 0, neverSent = 0;
    for (const LogEntryRep& record : records) {
        if (!hasPtoData(record)) continue;
        ++stored;
        const auto found = where.find(RecordBytes(record).substr(140, 40));
        if (found == where.end()) {
            ++neverSent;
            continue;
        }
        // Latest first, so that one record cannot extend a chain with two of its matches.
        for (auto at = found->second.rbegin(); at != found->second.rend(); ++at) {
            const auto place = std::lower_bound(ends.begin(), ends.end(), *at);
            if (place == ends.end()) {
                ends.push_back(*at);
            } else {
                *place = *at;
            }
        }
    }
    EXPECT_LE(stored - ends.size(), wrong)
        << "records whose PTO data the box never sent in that order: " << stored - ends.size() << " of " << stored
        << " with data (" << neverSent << " not among the " << sent.size() << " replies traced)";
    return stored;
}

TEST(PtoBox, BytesBeyondItsRepliesCostAtMostOneRecordEach) {
    Navsim nav({"--rate", "100"});
    const std::map<uint64_t, Spoil> plan = {
        {150, Spoil::ExtraByte}, {450, Spoil::Junk}, {750, Spoil::Twice}, {1050, Spoil::HeadOfAReply}};
    SpoilingProxy proxy("127.0.0.2", 6670, [&](uint64_t n) {
        const auto found = plan.find(n);
        return found == plan.end() ? Spoil::None : found->second;
    });
    LoggerProcess logger(LoggerMode::Buoy, throughProxy(nav));
    for (int waited = 0; waited < 600 && proxy.Replies() < 1350; ++waited) pause(0.1);
    ASSERT_GE(proxy.Replies(), 1350u) << logger.Child().Stderr();
    // The last streak ends after 100 requests in step; on a loaded machine
    // the box's replies may take longer than the 300 left above.
    for (int waited = 0; waited < 300; ++waited) {
        const std::string err = logger.Child().Stderr();
        if (occurrences(err, "PTO box replies in step again: ") >= occurrences(err, "PTO box sent ")) break;
        pause(0.1);
    }
    shutDown(logger);

    // Each event starts a streak of surplus with its line and ends it with
    // another; a reply read across the misalignment takes the bytes of the
    // next, so two events close together may share a streak.
    const std::string err = logger.Child().Stderr();
    const size_t streaks = occurrences(err, "PTO box sent ");
    EXPECT_GE(streaks, 3u) << err;
    EXPECT_LE(streaks, 4u) << err;
    EXPECT_EQ(occurrences(err, "PTO box replies in step again: "), streaks) << err;
    const Pattern dropped("PTO box sent ([0-9]+) bytes beyond its replies: dropped\n");
    long total = 0;
    const Pattern ended("PTO box replies in step again: ([0-9]+) bytes beyond its replies dropped\n");
    for (const Pattern::Groups& m : ended.SearchAll(err)) total += std::stol(m[1]);
    EXPECT_GE(total, (1 << 20) + 1 + 44 + 20 - 4 * 44) << "every spoilt byte dropped, but for replies read across";
    EXPECT_TRUE(dropped.FoundIn(err)) << err;
    EXPECT_EQ(err.find("Lost connection to PTO"), std::string::npos) << err;

    const std::vector<LogEntryRep> records = RecordReader(logger.DataDirectory()).ReadAll();
    expectContiguous(records);
    const size_t stored = expectRepliesInStep(records, logger.PtoBox().Replies(), 4);
    // Not the rest of the run: the box's answers go on being stored (a
    // simulator on a loaded machine misses a sample period now and then).
    EXPECT_GE(stored * 2, records.size());
    size_t lastWithData = 0;
    for (size_t k = records.size() - 100; k < records.size(); ++k) lastWithData += hasPtoData(records[k]) ? 1 : 0;
    EXPECT_GE(lastWithData, 50u);
}

TEST(PtoBox, ABoxThatKeepsSendingSurplusGetsAFreshConnection) {
    Navsim nav({"--rate", "100"});
    // From its 100th reply on, a byte too many after every reply.
    SpoilingProxy proxy("127.0.0.2", 6670, [](uint64_t n) { return n >= 100 && n < 400 ? Spoil::ExtraByte : Spoil::None; });
    LoggerProcess logger(LoggerMode::Buoy, throughProxy(nav));
    Process& child = logger.Child();
    ASSERT_TRUE(child.WaitForOutput("Lost connection to PTO: it sent bytes beyond its replies before ", 30, true))
        << child.Stderr();
    ASSERT_TRUE(child.WaitForOutput("Connection to PTO restored\n", 30, true)) << child.Stderr();
    for (int waited = 0; waited < 300 && proxy.Replies() < 600; ++waited) pause(0.1);
    shutDown(logger);
    const std::string err = child.Stderr();
    EXPECT_TRUE(Pattern("PTO box sent [12] bytes beyond its replies: dropped\n").FoundIn(err)) << err;
    const std::vector<LogEntryRep> records = RecordReader(logger.DataDirectory()).ReadAll();
    expectContiguous(records);
    // A reply read across the extra byte starts with it and is out of
    // range: stored as absent, never as a wrong record.
    expectRepliesInStep(records, logger.PtoBox().Replies(), 0);
}

// The NAV440 unit's time of week of a record, in seconds from that of the
// first record.
double unitSeconds(const LogEntryRep& r, const LogEntryRep& first) {
    return TimeOfWeekAdvance(static_cast<unsigned int>(first.Ahrs.timeITOW), static_cast<unsigned int>(r.Ahrs.timeITOW)) /
           1000.0;
}

// The logger is stopped for 2 s while the unit goes on sending: the packets
// that waited are read within milliseconds, and stamped by the unit's own
// clock, not by when they were read.
TEST(Nav440, ABacklogAfterAStallIsStampedFromTheUnitsClock) {
    Navsim nav({"--rate", "100"});
    LoggerOptions options;
    options.realData = true;
    options.logOnStart = true;
    options.ahrsPath = options.gpsPath = nav.LinkPath();
    options.logFileSize = 2800000;
    LoggerProcess logger(LoggerMode::Plate, options);
    Process& child = logger.Child();
    pause(2.0);
    child.Signal(SIGSTOP);
    pause(2.0);
    child.Signal(SIGCONT);
    ASSERT_TRUE(child.WaitForOutput("NAV440 backlog: ", 10, true)) << child.Stderr();
    pause(2.0);
    shutDown(logger);

    const std::string err = child.Stderr();
    const Pattern::Groups backlog =
        Pattern("NAV440 backlog: ([0-9]+) packets read ([0-9.]+) s late after a stall; stamped from their own clock"
                "(; [0-9]+ packets lost to a full serial buffer)?\n")
            .Search(err);
    ASSERT_FALSE(backlog.empty()) << err;
    EXPECT_GE(std::stoi(backlog[1]), 150);
    EXPECT_GE(std::stod(backlog[2]), 1.5);
    EXPECT_LE(std::stod(backlog[2]), 3.0);

    // Every stamp lies on the unit's time line: stamp minus unit time is the
    // same for all records, up to the read jitter of a loaded machine.
    const std::vector<LogEntryRep> records = RecordReader(logger.DataDirectory()).ReadAll();
    expectContiguous(records);
    ASSERT_GE(records.size(), 500u);
    std::vector<double> offsets;
    for (const LogEntryRep& r : records) offsets.push_back(secondsOf(r) - secondsOf(records[0]) - unitSeconds(r, records[0]));
    std::vector<double> sorted = offsets;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    size_t off = 0;
    for (double o : offsets) off += std::fabs(o - median) > 0.020 ? 1 : 0;
    std::printf("[ figures  ] %zu of %zu stamps more than 20 ms off the unit's time line\n", off, records.size());
    EXPECT_LE(off * 50, records.size()) << "the backlog's stamps are its read times";
    for (size_t k = 1; k < records.size(); ++k)
        ASSERT_GT(secondsOf(records[k]), secondsOf(records[k - 1])) << "stamps in order at " << k;
}

// Records held for a slow box are written by every way the logger ends or
// pauses, without PTO data: the box is stopped, so the records after its
// last reply wait for a reply that never comes, and the logger is stopped
// while they wait.
TEST(PtoBox, EveryStopPathWritesTheRecordsHeldForTheBox) {
    const std::vector<std::string> paths = {"shutdown", "stop", "SIGTERM", "SIGINT", "SIGQUIT"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Navsim nav({"--rate", "100"});
        LoggerOptions options;
        options.realData = true;
        options.logOnStart = true;
        options.ahrsPath = options.gpsPath = nav.LinkPath();
        options.logFileSize = 2800000;
        LoggerProcess logger(LoggerMode::Buoy, options);
        Process& child = logger.Child();
        pause(1.5);
        logger.PtoBox().Child().Signal(SIGSTOP);
        const double boxStopped = wallClock();
        pause(0.08);
        if (path == "shutdown" || path == "stop") {
            ConsoleClient console(logger.ConsolePort());
            console.Send(path + "\r\n");
            if (path == "shutdown") {
                console.ReadUntil("Are you sure? ");
                console.Send("yes\r\n");
                console.ReadToEnd();
                EXPECT_EQ(child.Wait(30), 0) << child.Stderr();
            } else {
                console.ReadUntil("Logging stopped");
                pause(0.5);
            }
        } else {
            child.Signal(path == "SIGTERM" ? SIGTERM : path == "SIGINT" ? SIGINT : SIGQUIT);
            EXPECT_EQ(child.Wait(30), 1) << child.Stderr();
        }
        logger.PtoBox().Child().Signal(SIGCONT);
        // A paused logger keeps its data file open: its records are read
        // from the broadcast, which sends each as it is committed.
        std::vector<LogEntryRep> records;
        if (path == "stop") {
            while (const auto datagram = logger.Broadcasts().Receive(0.3)) {
                if (datagram->size() != sizeof(LogEntryRep)) continue;
                LogEntryRep r;
                std::memcpy(static_cast<void*>(&r), datagram->data(), sizeof r);
                records.push_back(r);
            }
        } else {
            records = RecordReader(logger.DataDirectory()).ReadAll();
        }
        expectContiguous(records);
        ASSERT_GE(records.size(), 50u);
        // The records sampled after the box stopped were held: they are
        // there, in order, none with PTO data.
        size_t held = 0;
        for (const LogEntryRep& r : records) {
            if (secondsOf(r) <= boxStopped + 0.015) continue;
            ++held;
            EXPECT_FALSE(hasPtoData(r)) << "record " << static_cast<unsigned long long>(r.sequenceNumber);
        }
        EXPECT_GE(held, 3u) << "the held records were lost";
    }
}

// Sampling and control run real-time where the process may; without the
// capability, one line says so and the logger logs as before.
TEST(RealtimePriority, TakenWhereAllowedElseOneLineAndLoggingAsBefore) {
    if (UnderEmulation()) GTEST_SKIP() << "scheduling under an emulator says nothing";
    auto policies = [](pid_t pid) {
        // (policy, priority) of each thread, from fields 41 and 40 of stat.
        std::vector<std::pair<int, int>> all;
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/stat");
            std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::istringstream fields(stat.substr(stat.rfind(')') + 2));
            std::string field;
            int priority = 0, policy = 0;
            for (int k = 3; k <= 39; ++k) fields >> field;
            fields >> priority >> policy;
            all.push_back({policy, priority});
        }
        if (dir != nullptr) closedir(dir);
        std::sort(all.begin(), all.end());
        return all;
    };
    const char* const line = "No real-time priority for sampling and control (";
    TempDir dir;
    const std::string wrapper = dir / "without-sys-nice";
    {
        std::ofstream script(wrapper);
        script << "#!/bin/sh\nexec setpriv --bounding-set=-sys_nice --inh-caps=-sys_nice " LOGGER_BINARY " \"$@\"\n";
    }
    chmod(wrapper.c_str(), 0755);
    for (const bool capable : {true, false}) {
        SCOPED_TRACE(capable ? "with CAP_SYS_NICE" : "without");
        sched_param probe{};
        probe.sched_priority = 1;
        const bool mayHere = sched_setscheduler(0, SCHED_FIFO, &probe) == 0;
        probe.sched_priority = 0;
        (void)sched_setscheduler(0, SCHED_OTHER, &probe);
        if (capable && !mayHere) continue;  // a container without the capability: only the fallback
        Navsim nav({"--rate", "100"});
        LoggerOptions options;
        options.realData = true;
        options.logOnStart = true;
        options.ahrsPath = options.gpsPath = nav.LinkPath();
        options.logFileSize = 2800000;
        if (!capable) options.binary = wrapper;
        LoggerProcess logger(LoggerMode::Buoy, options);
        Process& child = logger.Child();
        pause(3.0);
        const std::vector<std::pair<int, int>> threads = policies(child.Pid());
        shutDown(logger);
        const std::string err = child.Stderr();
        size_t fifo = 0;
        for (const auto& t : threads) fifo += t.first == SCHED_FIFO ? 1 : 0;
        if (capable) {
            EXPECT_EQ(err.find(line), std::string::npos) << err;
            ASSERT_EQ(fifo, 2u) << "sampling and control, nothing else";
            EXPECT_EQ(threads[threads.size() - 2].second, 19) << "control";
            EXPECT_EQ(threads.back().second, 20) << "sampling above control";
        } else {
            EXPECT_EQ(occurrences(err, line), 1u) << err;
            EXPECT_EQ(fifo, 0u);
        }
        const std::vector<LogEntryRep> records = RecordReader(logger.DataDirectory()).ReadAll();
        expectContiguous(records);
        EXPECT_GE(records.size(), 150u) << "logging as before";
        size_t withData = 0;
        for (const LogEntryRep& r : records) withData += hasPtoData(r) ? 1 : 0;
        // The box is a simulator at normal priority on a loaded machine:
        // it misses a sample period now and then.
        EXPECT_GE(withData * 2, records.size());
    }
}

// With the NAV440 unplugged and the PTO box gone, the real-time sampling
// thread waits in the kernel: no thread spins.
TEST(RealtimePriority, NoThreadSpinsWithTheNav440UnpluggedAndTheBoxLost) {
    auto nav = std::make_unique<Navsim>(std::vector<std::string>{"--rate", "100"});
    LoggerOptions options;
    options.realData = true;
    options.logOnStart = true;
    options.ahrsPath = options.gpsPath = nav->LinkPath();
    options.logFileSize = 2800000;
    LoggerProcess logger(LoggerMode::Buoy, options);
    Process& child = logger.Child();
    pause(1.5);
    // The box first: only a sample finds it gone.
    logger.PtoBox().GoDown();
    ASSERT_TRUE(child.WaitForOutput("Lost connection to PTO: ", 10, true)) << child.Stderr();
    const std::string link = nav->LinkPath();
    nav.reset();
    ASSERT_TRUE(child.WaitForOutput("Lost the NAV440 on " + link + ": ", 10, true)) << child.Stderr();

    const long perSecond = sysconf(_SC_CLK_TCK);
    const std::map<std::string, long> before = threadTicks(child.Pid());
    const auto start = std::chrono::steady_clock::now();
    pause(3.0);
    const std::map<std::string, long> after = threadTicks(child.Pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double busiest = 0;
    for (const auto& thread : after) {
        const auto earlier = before.find(thread.first);
        busiest = std::max(busiest, static_cast<double>(thread.second - (earlier == before.end() ? 0 : earlier->second)) /
                                        static_cast<double>(perSecond) / seconds);
    }
    std::printf("[ figures  ] NAV440 unplugged, box lost: busiest thread %.1f %% of a core\n", busiest * 100);
    EXPECT_LT(busiest, 0.3) << "a thread spins";
    shutDown(logger);
}

}  // namespace
