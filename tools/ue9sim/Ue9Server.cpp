/*
 * Serves a Ue9Device over TCP, one connection at a time. Each frame is read as a six-byte header,
 * then the rest whose length that header gives. The frame is then handed to the device, traced,
 * delayed, and answered unless the reply is empty. The constructor opens the optional trace and
 * timing files truncated and throws if either cannot be written. Run returns once Accept returns
 * false.
 */
#include "Ue9Server.h"

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "labjack_messages.h"

namespace {

const size_t HeaderLength = 6;
// Header byte 2 is at most 255, so this is the largest length FrameLength can give: 6 + 510 bytes.
const size_t LongestRequest = 6 + 2 * 255;

void openOutput(std::ofstream& out, const std::string& path) {
    if (path.empty()) return;
    out.open(path, std::ios::out | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

Ue9Server::Ue9Server(const std::string& address, uint16_t port, Ue9Device& device, uint32_t latencyMicroseconds,
                     const std::string& tracePath, const std::string& timingPath)
    : _listener(address, port), _device(device), _latencyMicroseconds(latencyMicroseconds),
      _latencyFile("", latencyMicroseconds) {
    openOutput(_trace, tracePath);
    openOutput(_timing, timingPath);
}

void Ue9Server::Run(const std::atomic<bool>& stop) {
    while (_listener.Accept(stop)) serveConnection(stop);
}

void Ue9Server::serveConnection(const std::atomic<bool>& stop) {
    uint8_t request[LongestRequest];
    while (_listener.ReadExactly(request, HeaderLength, stop)) {
        const size_t length = Ue9Device::FrameLength(request);
        // A connection that closes in the middle of a frame ends without an answer.
        if (!_listener.ReadExactly(request + HeaderLength, length - HeaderLength, stop)) return;
        // The time is taken before Handle and the latency wait, so it records when each request
        // arrived.
        time(request);
        std::string complaint;
        const std::vector<uint8_t> reply = _device.Handle(request, length, complaint);
        if (!complaint.empty()) std::cerr << "ue9sim: " << complaint << std::endl;
        trace(request, complaint);
        // The latency is also waited out for requests that get no reply.
        const uint32_t latency = _latencyFile.Read();
        if (latency > 0) std::this_thread::sleep_for(std::chrono::microseconds(latency));
        // A failed write ends the connection, and Run then waits for the next client.
        if (!reply.empty() && !_listener.WriteAll(reply.data(), reply.size())) return;
    }
}

void Ue9Server::trace(const uint8_t* request, const std::string& complaint) {
    if (!_trace.is_open()) return;
    if (!complaint.empty()) {
        _trace << "bad " << complaint << '\n';
    } else if (request[3] == calibrationRequest[2]) {
        _trace << "readmem " << int(request[7]) << '\n';
    } else if (request[3] == feedbackCommand[2]) {
        _trace << "feedback\n";
    } else {
        const Ue9Device::Outputs out = _device.LastOutputs();
        _trace << "timer configure=" << (request[7] != 0) << " fio=" << out.fio[0] << ',' << out.fio[1] << ','
               << out.fio[2] << ',' << out.fio[3] << " duty=" << out.duty << '\n';
    }
    _trace.flush();
}

void Ue9Server::time(const uint8_t* request) {
    // Only feedback frames are timed, recognised by bytes 1 and 3 against the first and third
    // signature bytes.
    if (!_timing.is_open() || request[3] != feedbackCommand[2] || request[1] != feedbackCommand[0]) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    _timing << std::chrono::duration_cast<std::chrono::microseconds>(now).count() << '\n';
}
