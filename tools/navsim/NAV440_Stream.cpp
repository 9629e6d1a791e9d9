#include "NAV440_Stream.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "NAV440_Codec.h"
#include "SystemError.h"

namespace {

const int64_t NanosecondsPerMillisecond = 1000000;
const int64_t NanosecondsPerSecond = 1000000000;
// Longest single sleep, so a stop request is seen soon.
const int64_t SleepSlice = 100 * NanosecondsPerMillisecond;
// How long the end of a counted run waits for a reader to empty the line, and
// how long it waits for a reader that takes nothing more: a reader on a loaded
// machine may lag seconds behind, a line without a reader never empties.
const int64_t DrainTime = 10 * NanosecondsPerSecond;
const int64_t DrainStallTime = 2 * NanosecondsPerSecond;
const size_t MaxNoiseBytes = 12;
// Short enough that the length byte is never a preamble byte.
const uint8_t MaxOtherPayload = 64;

const uint16_t OtherTypes[] = {Ping,        Echo,        GetPacket,   AlgorithmReset,        SoftwareReset,
                               ErrorResponse, Calibrate, CalibrationComplete, Identifcation, Version,
                               Test,        ScaledSensor0, ScaledSensor1, ScaledSensor2,     AngleData0,
                               AngleData1,  AngleData2,  NavigationData0, ShortPacketAngleData1,
                               ShortPacketAngleData2};

// A reader that skips this packet scans it for the next preamble; without a
// single 0x55 after the preamble it cannot mistake any of it for one.
bool skipsCleanly(const std::vector<uint8_t>& packet) {
    return std::find(packet.begin() + 2, packet.end(), NAV440_PREAMBLE_BYTE) == packet.end();
}

}  // namespace

NAV440_Stream::NAV440_Stream(const std::string& linkPath, const NAV440_StreamOptions& options)
    : _options(options), _linkPath(linkPath), _random(options.seed) {
    if (!(_options.rate > 0)) throw std::invalid_argument("the packet rate must be positive");
    if (!_options.recordPath.empty()) {
        _record.open(_options.recordPath, std::ios::out | std::ios::trunc);
        if (!_record) throw std::runtime_error("cannot write " + _options.recordPath);
    }
    plugIn();
}

void NAV440_Stream::plugIn() {
    _line.reset(new PseudoTerminal);
    const int flags = fcntl(_line->Master(), F_GETFL);
    if (flags < 0 || fcntl(_line->Master(), F_SETFL, flags | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("cannot make the line non-blocking: ") + SystemErrorText(errno));
    }
    _line->LinkAs(_linkPath);
}

// What the reader had not taken goes with the old line, as on a real unplug.
bool NAV440_Stream::unplug(const std::atomic<bool>& stop) {
    *_options.unplug = false;
    _line.reset();
    _pending.clear();
    ++_counts.unplugs;
    if (!sleepUntil(now() + _options.unpluggedMilliseconds * NanosecondsPerMillisecond, stop)) return false;
    plugIn();
    return true;
}

void NAV440_Stream::Run(NavigationSource& source, const std::atomic<bool>& stop) {
    const int64_t period = static_cast<int64_t>(NanosecondsPerSecond / _options.rate);
    int64_t next = now() + _options.delayMilliseconds * NanosecondsPerMillisecond;
    if (!sleepUntil(next, stop)) return;
    for (uint64_t tick = 1; _options.count == 0 || tick <= _options.count; ++tick) {
        if (_options.unplug != nullptr && *_options.unplug) {
            const int64_t unplugged = now();
            if (!unplug(stop)) return;
            next = now();
            source.Skip(static_cast<double>(next - unplugged) * 1e-9);
        }
        if (every(_options.pauseEvery, tick)) {
            ++_counts.pauses;
            next = now() + _options.pauseMilliseconds * NanosecondsPerMillisecond;
            if (!sleepUntil(next, stop)) return;
            source.Skip(_options.pauseMilliseconds * 1e-3);
        }
        sendTick(source, tick);
        next += period;
        // A unit runs on its own clock; after a long stall it does not
        // send the missed packets in one burst, but its GPS time of week
        // has gone on all the same.
        if (now() - next > NanosecondsPerSecond) {
            const int64_t missed = (now() - next) / period * period;  // whole packet periods
            source.Skip(static_cast<double>(missed) * 1e-9);
            next = now();
        }
        if (!sleepUntil(next, stop)) return;
    }
    drain(stop);
}

void NAV440_Stream::sendTick(NavigationSource& source, uint64_t tick) {
    if (every(_options.noiseEvery, tick)) sendNoise();
    if (every(_options.otherEvery, tick)) sendOther();
    if (every(_options.emptyEvery, tick) && send(NAV440_BuildPacket(NavigationData1, nullptr, 0))) ++_counts.empty;
    sendNavigation(source.NextNavigation(), every(_options.badCrcEvery, tick));
}

void NAV440_Stream::sendNavigation(const N1_Rep& payload, bool badCrc) {
    std::vector<uint8_t> packet = NAV440_BuildPacket(NavigationData1, &payload, sizeof payload);
    if (badCrc) packet.back() ^= static_cast<uint8_t>(1 + _random() % 255);
    if (!send(packet)) return;
    if (badCrc) {
        ++_counts.badCrc;
    } else {
        ++_counts.navigation;
        record(payload);
    }
}

// Random bytes, often 0x55 but never two in a row and never last, so the
// noise cannot pass for a preamble or join the one that follows.
void NAV440_Stream::sendNoise() {
    std::vector<uint8_t> noise(1 + _random() % MaxNoiseBytes);
    for (size_t k = 0; k < noise.size(); ++k) {
        uint8_t byte = _random() % 4 == 0 ? NAV440_PREAMBLE_BYTE : static_cast<uint8_t>(_random());
        const bool joins = (k > 0 && noise[k - 1] == NAV440_PREAMBLE_BYTE) || k + 1 == noise.size();
        if (byte == NAV440_PREAMBLE_BYTE && joins) byte = 0xAA;
        noise[k] = byte;
    }
    if (send(noise)) _counts.noiseBytes += noise.size();
}

void NAV440_Stream::sendOther() {
    const uint16_t type = OtherTypes[_random() % (sizeof OtherTypes / sizeof OtherTypes[0])];
    std::vector<uint8_t> packet;
    do {
        std::vector<uint8_t> payload(_random() % MaxOtherPayload);
        for (uint8_t& byte : payload) {
            byte = static_cast<uint8_t>(_random());
            if (byte == NAV440_PREAMBLE_BYTE) byte = 0;
        }
        packet = NAV440_BuildPacket(type, payload.data(), static_cast<uint8_t>(payload.size()));
    } while (!skipsCleanly(packet));
    if (send(packet)) ++_counts.other;
}

// Whole packets or nothing: a packet the line took only in part is finished
// before anything new is offered.
bool NAV440_Stream::send(const std::vector<uint8_t>& bytes) {
    flushPending();
    if (!_pending.empty()) {
        ++_counts.dropped;
        return false;
    }
    const ssize_t written = write(_line->Master(), bytes.data(), bytes.size());
    if (written < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throw std::runtime_error(std::string("cannot write to the line: ") + SystemErrorText(errno));
        }
        ++_counts.dropped;
        return false;
    }
    _pending.assign(bytes.begin() + written, bytes.end());
    return true;
}

void NAV440_Stream::flushPending() {
    if (_pending.empty()) return;
    const ssize_t written = write(_line->Master(), _pending.data(), _pending.size());
    if (written > 0) _pending.erase(_pending.begin(), _pending.begin() + written);
}

// The line is hung up when the master closes, and what a reader has not
// taken by then is lost; so wait until the line has been quiet and empty
// twice in a row, as long as the reader keeps taking, within a bound.
void NAV440_Stream::drain(const std::atomic<bool>& stop) {
    const int64_t deadline = now() + DrainTime;
    int64_t stalledSince = now();
    size_t left = static_cast<size_t>(-1);
    int quiet = 0;
    while (quiet < 2 && now() < deadline && now() - stalledSince < DrainStallTime) {
        flushPending();
        const size_t unread = _pending.size() + static_cast<size_t>(std::max(_line->Unread(), 0));
        quiet = unread == 0 ? quiet + 1 : 0;
        if (unread < left) stalledSince = now();
        left = unread;
        if (!sleepUntil(now() + 20 * NanosecondsPerMillisecond, stop)) return;
    }
}

void NAV440_Stream::record(const N1_Rep& payload) {
    if (!_record.is_open()) return;
    static const char Digits[] = "0123456789abcdef";
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&payload);
    std::string line;
    for (size_t k = 0; k < sizeof payload; ++k) {
        line += Digits[bytes[k] >> 4];
        line += Digits[bytes[k] & 0x0F];
    }
    _record << line << '\n' << std::flush;
}

bool NAV440_Stream::sleepUntil(int64_t deadline, const std::atomic<bool>& stop) {
    for (;;) {
        if (stop) return false;
        const int64_t left = deadline - now();
        if (left <= 0) return true;
        const int64_t slice = std::min(left, SleepSlice);
        const timespec pause = {static_cast<time_t>(slice / NanosecondsPerSecond),
                                static_cast<long>(slice % NanosecondsPerSecond)};
        nanosleep(&pause, nullptr);
    }
}

int64_t NAV440_Stream::now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * NanosecondsPerSecond + t.tv_nsec;
}
