/*
 * Prints the frames of a stack back-trace to standard output, from the calling thread or from
 * addresses captured elsewhere, each frame's symbol demangled where the C++ ABI allows.
 */
#include "Backtrace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <iostream>

Backtrace::Backtrace() {
    void* frames[maxFrames];
    // Captures at most maxFrames return addresses; backtrace reports how many it stored.
    print(frames, backtrace(frames, maxFrames));
}

Backtrace::Backtrace(void* const* frames, int count) { print(frames, count); }

void Backtrace::print(void* const* frames, int count) {
    std::cout << "*** Start of stack back trace ***" << std::endl;
    // backtrace_symbols returns a single malloc'd block holding all the texts, so a single free
    // releases it; on null, no lines are printed.
    char** texts = backtrace_symbols(frames, count);
    for (int k = 0; texts != nullptr && k < count; ++k) std::cout << demangleName(texts[k]) << std::endl;
    std::free(static_cast<void*>(texts));
    std::cout << "*** End of stack back trace ***" << std::endl;
}

const std::string Backtrace::demangleName(std::string trace) {
    const size_t open = trace.find('(');
    const size_t begin = open == std::string::npos ? 0 : open + 1;
    const size_t end = trace.rfind('+');
    if (end == std::string::npos) return trace;
    // Keeps the text between the first '(' and the last '+', the mangled symbol. Without '(' the
    // text starts at 0, and an empty span gives an empty name.
    trace = end > begin ? trace.substr(begin, end - begin) : std::string();
    size_t length = 1024;
    char* buffer = static_cast<char*>(std::malloc(length));
    int status = 0;
    char* demangled = abi::__cxa_demangle(trace.c_str(), buffer, &length, &status);
    if (status == 0 && demangled != nullptr) {
        trace = demangled;
        // __cxa_demangle may reallocate the buffer, so the block it returns is the one to free.
        buffer = demangled;
    }
    std::free(buffer);
    return trace;
}
