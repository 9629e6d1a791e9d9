#include "PtoServer.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "ControlFile.h"

namespace {

std::string hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char digits[3];
    for (size_t k = 0; k < n; ++k) {
        (void)std::snprintf(digits, sizeof digits, "%02x", bytes[k]);
        text += digits;
    }
    return text;
}

}  // namespace

PtoServer::PtoServer(const PtoServerOptions& options, PtoBox& box, const std::atomic<bool>& stop,
                     const std::atomic<bool>& down, std::atomic<bool>& wake)
    : _options(options), _box(box), _stop(stop), _down(down), _wake(wake), _requests(0) {
    _listener.reset(new TcpListener(_options.address, _options.port));
    if (!_options.tracePath.empty()) {
        _trace.open(_options.tracePath, std::ios::out | std::ios::trunc);
        if (!_trace) throw std::runtime_error("cannot write " + _options.tracePath);
    }
}

void PtoServer::Run() {
    while (!_stop) {
        if (_down) {
            _listener.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (!_listener) _listener.reset(new TcpListener(_options.address, _options.port));
        _wake = false;
        // A request that came just before the flag was cleared is seen here.
        if (_stop || _down) continue;
        if (_listener->Accept(_wake)) serve();
    }
}

void PtoServer::serve() {
    char request[PTO_RequestLength];
    while (!_down && _listener->ReadExactly(reinterpret_cast<uint8_t*>(request), sizeof request, _wake)) {
        ++_requests;
        if (!PtoBox::IsRequest(request, sizeof request)) {
            std::cerr << "ptosim: request " << _requests << " is not the request text" << std::endl;
            if (_trace.is_open()) _trace << "bad request " << _requests << std::endl;
            _listener->Disconnect();
            return;
        }
        if (_options.withholdAfter != 0 && _requests > _options.withholdAfter) continue;
        answer(_requests);
    }
}

void PtoServer::answer(uint64_t number) {
    const uint32_t delay = ControlFile(_options.delayFile, _options.delayMilliseconds).Read();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // A client that sends its next request before this reply has gone out
    // is not waiting for its replies: traced, so a test can tell.
    if (_trace.is_open() && _listener->Waiting() > 0) _trace << "early " << number << std::endl;
    const PTO_ControllerDataRep reply = _box.Readings();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&reply);
    // Traced before it goes out, so a reader never sees a reply the trace lacks.
    if (_trace.is_open()) _trace << "reply " << number << ' ' << hex(bytes, sizeof reply) << std::endl;
    _listener->WriteAll(bytes, sizeof reply);
}
