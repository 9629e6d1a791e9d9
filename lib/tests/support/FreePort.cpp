/*
 * Binds a loopback TCP socket to port 0 so the system picks an unused port, reads the chosen
 * number back and closes the socket.
 */
#include "FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Short-circuits on the first failure; the zeroed sin_port asks for any port.
    const bool found = probe >= 0 && ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0) ::close(probe);
    if (!found) throw std::runtime_error("no free loopback port");
    // The port is only known free at the moment of the check.
    return ntohs(address.sin_port);
}
