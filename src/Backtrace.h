#ifndef LOGGER_BACKTRACE_H
#define LOGGER_BACKTRACE_H

#include <cstdint>
#include <string>

// Prints a stack back-trace with demangled function names on standard output
// when constructed.
class Backtrace {
public:
    static const uint32_t maxFrames = 63;

    // The back-trace of the calling thread.
    Backtrace();
    // The back-trace of return addresses captured elsewhere, for example by a
    // fault handler in the thread that faulted.
    Backtrace(void* const* frames, int count);

    // The symbol name of one frame text ("object(symbol+offset) [address]"),
    // demangled where possible; a text without '+' comes back unchanged.
    const std::string demangleName(std::string trace);

private:
    void print(void* const* frames, int count);
};

#endif
