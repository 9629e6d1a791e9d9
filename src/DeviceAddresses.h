#ifndef LOGGER_DEVICEADDRESSES_H
#define LOGGER_DEVICEADDRESSES_H

#include <string>

// Where the LabJack UE9 and the PTO box are: the built-in addresses, unless
// LOGGER_LABJACK_ADDRESS or LOGGER_PTO_ADDRESS in the environment names
// another, so one build serves every buoy. The console's own address is set
// the same way (LOGGER_CONSOLE_ADDRESS; every local address without it).
class DeviceAddresses {
public:
    // Reads the three variables. Returns an empty text when all are usable,
    // else the message that refuses the bad one. main calls it once, before
    // any worker runs.
    static std::string Load();

    static const std::string& Labjack();
    static const std::string& PtoBox();
    // The local address the console listens on; 0.0.0.0 is every address.
    static const std::string& Console();

    // True for four decimal numbers 0..255 joined by dots, and nothing else.
    static bool IsDottedIPv4(const std::string& text);
};

#endif
