#include "DeviceAddresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>

namespace {

// Written by Load before any worker runs, only read afterwards.
std::string labjackAddress = LOGGER_LABJACK_ADDRESS;
std::string ptoAddress = LOGGER_PTO_ADDRESS;
std::string consoleAddress = "0.0.0.0";

// An empty text when the variable is unset or names a usable address.
std::string take(const char* variable, std::string& address) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read by main before any thread starts
    const char* value = std::getenv(variable);
    if (value == nullptr) return "";
    if (!DeviceAddresses::IsDottedIPv4(value))
        return std::string(variable) + "='" + value + "' is not a dotted IPv4 address such as 192.168.1.10";
    address = value;
    return "";
}

}  // namespace

std::string DeviceAddresses::Load() {
    std::string message = take("LOGGER_LABJACK_ADDRESS", labjackAddress);
    if (message.empty()) message = take("LOGGER_PTO_ADDRESS", ptoAddress);
    if (message.empty()) message = take("LOGGER_CONSOLE_ADDRESS", consoleAddress);
    return message;
}

const std::string& DeviceAddresses::Labjack() { return labjackAddress; }

const std::string& DeviceAddresses::PtoBox() { return ptoAddress; }

const std::string& DeviceAddresses::Console() { return consoleAddress; }

bool DeviceAddresses::IsDottedIPv4(const std::string& text) {
    // The system's parser takes exactly four decimal parts of 0..255, with
    // no leading zeros, blanks or host names, so no look-up can happen.
    in_addr parsed;
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}
