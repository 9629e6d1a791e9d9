#ifndef LOGGER_NAV440_H
#define LOGGER_NAV440_H

#include <cstdint>

#include "Endian.h"
#include "NAV440_PacketReader.h"
#include "SerialPort.h"

// Driver of the NAV440 inertial and GPS unit on its serial line. The unit
// streams packets on its own; the driver only listens.
class NAV440 {
public:
    // The unit's ping packet: type "PK", empty payload.
    static const uint8_t pingRequest[7];

    // Opens nothing yet; path must outlive the driver.
    explicit NAV440(const char* path);

    NAV440(const NAV440&) = delete;
    NAV440& operator=(const NAV440&) = delete;

    // Opens the line; a unit that cannot be reached ends the process.
    void Initialize();
    // The type of the next packet, or -2 when the line is silent or failed.
    int16_t GetPacketType();
    // The rest of the packet just typed, payload into response (room for 255
    // bytes): its length, -1 on a CRC mismatch, -2 on a failed read.
    int32_t GetRemainderOfMessage(BigEndian<unsigned short> packetType, char* response);
    void Close();

private:
    SerialPort _ahrs;
    NAV440_PacketReader<SerialPort> _packets;
};

#endif
