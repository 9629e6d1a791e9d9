// The console's command code on arbitrary requests, the very code that
// serves a socket, over an in-memory link: no request, however malformed,
// may crash it, and it must end when the client's input ends.
//
// Input: one byte whose lowest bit picks buoy (1) or plate (0) mode, then
// the receives, each a length byte and up to that many bytes. A length of 0
// is a failed receive (an empty request); the end of the input is the client
// closing the connection.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include "AcquisitionThread.h"
#include "BroadcastThread.h"
#include "LabjackThread.h"
#include "SocketException.h"
#include "UserInterfaceThreadTemplates.h"
#include "UserInterfaceThread.h"

class UserInterfaceThreadProbe {
public:
    template <class Link>
    static void ProcessCommands(UserInterfaceThread& console, Link& link) {
        console.processCommands(link);
    }
    static bool KeepsServing(const UserInterfaceThread& console) { return console._logging; }
};

namespace {

class MemoryLink {
public:
    MemoryLink(const uint8_t* data, size_t size) : _data(data), _size(size), _position(0) {}

    MemoryLink& operator<<(const std::string&) { return *this; }

    // Like a socket receive: the text is cut at its first zero byte.
    MemoryLink& operator>>(std::string& s) {
        if (Exhausted()) throw SocketException("memory link: end of input", false);
        const size_t wanted = _data[_position++];
        const size_t length = wanted < _size - _position ? wanted : _size - _position;
        // NOLINTNEXTLINE(readability-redundant-string-cstr): going through c_str() is what cuts the text
        s = std::string(reinterpret_cast<const char*>(_data + _position), length).c_str();
        _position += length;
        return *this;
    }

    bool Exhausted() const { return _position >= _size; }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _position;
};

// Real thread objects, never started: the control thread touches no device
// and the broadcast thread's queue still counts.
struct Workers {
    LabjackThread labjack{false};
    BroadcastThread broadcaster{"127.0.0.1", 5000, "/nonexistent", 28000, true};
    AcquisitionThread acquisition{broadcaster, labjack, true, "/dev/null", false};
};

Workers& workers() {
    static Workers& w = *new Workers;
    return w;
}


}  // namespace

// The console's trail would write a line on standard error for every value
// an input sets; the fuzzer's own report and the sanitizers' write to the
// descriptor itself and stay.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Workers& w = workers();
    UserInterfaceThread console(2000, w.acquisition, w.broadcaster, w.labjack, (data[0] & 1) != 0, false, false,
                                "/dev/null");
    MemoryLink link(data + 1, size - 1);
    // One client after another, as the console thread serves them, until a
    // confirmed shutdown or the end of the input.
    try {
        while (!link.Exhausted() && UserInterfaceThreadProbe::KeepsServing(console))
            UserInterfaceThreadProbe::ProcessCommands(console, link);
    } catch (const SocketException&) {
    }
    return 0;
}
