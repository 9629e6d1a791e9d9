#ifndef TOOLS_UE9SERVER_H
#define TOOLS_UE9SERVER_H

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

#include "ControlFile.h"
#include "TcpListener.h"
#include "Ue9Device.h"

// Serves a Ue9Device on TCP, one connection at a time, until stopped:
// reads whole request frames, answers each after the device latency, and
// optionally writes one trace line per request.
class Ue9Server {
public:
    // tracePath: one line per request; timingPath: the monotonic time in
    // microseconds of each Feedback request, one per control cycle.
    Ue9Server(const std::string& address, uint16_t port, Ue9Device& device, uint32_t latencyMicroseconds,
              const std::string& tracePath, const std::string& timingPath = "");

    void Run(const std::atomic<bool>& stop);
    // Takes the latency from this file before each reply from now on (the
    // start latency while the file holds no number).
    void SetLatencyFile(const std::string& path) { _latencyFile = ControlFile(path, _latencyMicroseconds); }

private:
    void serveConnection(const std::atomic<bool>& stop);
    void trace(const uint8_t* request, const std::string& complaint);
    void time(const uint8_t* request);

    TcpListener _listener;
    Ue9Device& _device;
    uint32_t _latencyMicroseconds;
    ControlFile _latencyFile;
    std::ofstream _trace;
    std::ofstream _timing;
};

#endif
