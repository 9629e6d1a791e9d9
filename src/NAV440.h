#ifndef LOGGER_NAV440_H
#define LOGGER_NAV440_H

#include <chrono>
#include <cstdint>
#include <string>

#include "Endian.h"
#include "NAV440_PacketReader.h"
#include "SerialPort.h"

// Driver of the NAV440 inertial and GPS unit on its serial line. The unit
// streams packets on its own; the driver only listens. A line that goes away
// (an unplugged adapter) is reported once, closed and reopened once a second
// until packets come again; a line that stays open but silent is reported
// once as well. Each change of state is one line on standard error.
class NAV440 {
public:
    // The unit's ping packet: type "PK", empty payload.
    static const uint8_t pingRequest[7];
    // Silence on an open line this long is worth a line.
    static constexpr int SilenceReportSeconds = 5;

    // Opens nothing yet; path must outlive the driver.
    explicit NAV440(const char* path);

    NAV440(const NAV440&) = delete;
    NAV440& operator=(const NAV440&) = delete;

    // Opens the line; a unit that cannot be reached ends the process.
    void Initialize();
    // The type of the next packet, or -2 when the line is silent, failed or
    // gone. While the line is gone each call sleeps until the next reopening
    // is due (at most a second), so a caller's loop never spins.
    int16_t GetPacketType();
    // The rest of the packet just typed, payload into response (room for 255
    // bytes): its length, -1 on a CRC mismatch, -2 on a failed read.
    int32_t GetRemainderOfMessage(BigEndian<unsigned short> packetType, char* response);
    // Silence is counted only while someone reads: call when reading starts
    // again after a pause.
    void RestartSilenceClock();
    void Close();
    // For a caller that waits on other sources too: the line to poll (-1
    // while it is closed), and whether a packet's bytes are already read
    // and wait in the driver, which no poll would show.
    int Descriptor() const { return _open ? _ahrs.Descriptor() : -1; }
    bool HasBuffered() const { return _open && _ahrs.HasBuffered(); }

private:
    typedef std::chrono::steady_clock Clock;

    // After a failed read: whether the line is gone, and if so close it.
    void checkLine();
    bool reopen();
    void packetArrived();
    void checkSilence();

    const char* _path;
    SerialPort _ahrs;
    NAV440_PacketReader<SerialPort> _packets;
    bool _open;
    // Lost and not yet seen to deliver packets since.
    bool _lost;
    bool _silenceReported;
    Clock::time_point _lastPacket;
    Clock::time_point _nextReopen;
};

#endif
