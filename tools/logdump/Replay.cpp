#include "Replay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "SystemError.h"

namespace {

int64_t micros(const TimeStamp& t) { return int64_t(t.Seconds()) * 1000000 + t.MicroSeconds(); }

// The longest wait between two runs: what lies between them is not data.
const std::chrono::seconds BetweenRuns(1);

}  // namespace

Replay::Replay(const std::string& address, uint16_t port, double rate, std::ostream& progress,
               const std::atomic<bool>& stop)
    : _socket(-1), _destination(address + ":" + std::to_string(port)), _rate(rate), _progress(progress),
      _stop(stop), _tty(::isatty(STDERR_FILENO) != 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1)
        throw std::runtime_error("not a dotted IPv4 address: " + address);
    _socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (_socket < 0) throw std::runtime_error("cannot open a datagram socket: " + SystemErrorText(errno));
    const int on = 1;
    // The logger's datagrams usually go to a broadcast address.
    (void)::setsockopt(_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (::connect(_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        const std::string reason = SystemErrorText(errno);
        ::close(_socket);
        throw std::runtime_error("cannot send to " + _destination + ": " + reason);
    }
    _start = _lastReport = Clock::now();
}

Replay::~Replay() { ::close(_socket); }

void Replay::send(const void* bytes, size_t count) {
    // A receiver that is not there yet is no reason to stop (loopback
    // reports it as a refused connection).
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t sent = ::send(_socket, bytes, count, 0);
        if (sent == static_cast<ssize_t>(count)) return;
        // A datagram goes whole or not at all; a short count leaves errno as it was.
        if (sent >= 0) throw std::runtime_error("cannot send to " + _destination + ": datagram cut short");
        if (errno != ECONNREFUSED) throw std::runtime_error("cannot send to " + _destination + ": " + SystemErrorText(errno));
    }
}

bool Replay::waitUntil(Clock::time_point due) {
    // In slices, so a stop request is seen soon.
    for (;;) {
        if (_stop) return false;
        const Clock::time_point now = Clock::now();
        if (now >= due) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(100)));
    }
}

void Replay::StartRun() {
    EndRun();
    _inRun = true;
    _anchored = false;
}

bool Replay::Send(const LogEntryRep& record) {
    if (!_inRun) StartRun();
    const int64_t at = micros(record.Epoch);
    if (!_anchored) {
        Clock::time_point begin = Clock::now();
        // Between runs, at most a short pause.
        if (_runs != 0) {
            const double gap = (at - _lastMicros) * 1e-6 / _rate;
            if (gap > 0) begin += std::min<Clock::duration>(BetweenRuns, std::chrono::duration_cast<Clock::duration>(
                                                                              std::chrono::duration<double>(gap)));
        }
        if (_sent == 0) _firstMicros = at;
        _anchor = begin;
        _anchorMicros = at;
        _anchored = true;
        ++_runs;
    }
    const auto offset = std::chrono::duration<double>((at - _anchorMicros) * 1e-6 / _rate);
    if (!waitUntil(_anchor + std::chrono::duration_cast<Clock::duration>(offset))) return false;
    send(&record, sizeof record);
    ++_sent;
    _lastMicros = at;
    if (Clock::now() - _lastReport >= std::chrono::seconds(1)) report(false);
    return true;
}

void Replay::EndRun() {
    if (!_inRun) return;
    _inRun = false;
    // The logger ends its broadcast so; a receiver takes it as the end of the run.
    send("", 0);
}

void Replay::report(bool last) {
    _lastReport = Clock::now();
    char line[160];
    (void)std::snprintf(line, sizeof line, "replay: %llu records, %.1f s of data in %.1f s, to %s",
                        static_cast<unsigned long long>(_sent), (_lastMicros - _firstMicros) * 1e-6,
                        std::chrono::duration<double>(_lastReport - _start).count(), _destination.c_str());
    _progress << (_tty ? "\r" : "") << line << (_tty && !last ? "" : "\n") << std::flush;
}

void Replay::Finish() {
    EndRun();
    report(true);
}
