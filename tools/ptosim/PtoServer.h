#ifndef TOOLS_PTOSERVER_H
#define TOOLS_PTOSERVER_H

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "Messages.h"
#include "PtoBox.h"
#include "TcpListener.h"

struct PtoServerOptions {
    std::string address;
    uint16_t port = PTO_Port;
    uint32_t delayMilliseconds = 0;  // before each reply
    uint64_t withholdAfter = 0;      // answer only this many requests; 0: all
    std::string tracePath;           // one line per request
    std::string delayFile;           // if set, the delay in ms is read from it before each reply
};

// Serves a PtoBox on TCP, to one client at a time and to clients that come
// back. While "down" it refuses connections altogether, as a box without
// power would.
class PtoServer {
public:
    // The flags are set from signal handlers: stop ends Run, down takes the
    // box off the network, wake interrupts any wait so both are seen at once.
    PtoServer(const PtoServerOptions& options, PtoBox& box, const std::atomic<bool>& stop,
              const std::atomic<bool>& down, std::atomic<bool>& wake);

    void Run();

private:
    void serve();
    void answer(uint64_t number);

    PtoServerOptions _options;
    PtoBox& _box;
    const std::atomic<bool>& _stop;
    const std::atomic<bool>& _down;
    std::atomic<bool>& _wake;
    std::unique_ptr<TcpListener> _listener;
    uint64_t _requests;
    std::ofstream _trace;
};

#endif
