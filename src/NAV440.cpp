#include "NAV440.h"


#include "EmergencyExit.h"

const uint8_t NAV440::pingRequest[7] = {0x55, 0x55, 0x50, 0x4B, 0x00, 0x9E, 0xF4};

NAV440::NAV440(const char* path) : _ahrs(path), _packets(_ahrs) {}

void NAV440::Initialize() {
    if (_ahrs.Initialize()) return;
    EmergencyExit::Take("Can't initialize the NAV440 AHRS serial port\nTerminating the logger");
}

int16_t NAV440::GetPacketType() { return _packets.GetPacketType(); }

int32_t NAV440::GetRemainderOfMessage(BigEndian<unsigned short> packetType, char* response) {
    return _packets.GetRemainderOfMessage(packetType, response);
}

void NAV440::Close() { _ahrs.Close(); }
