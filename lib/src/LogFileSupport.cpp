/*
 * Helpers for the data files and the instance marker. One parses a leading decimal number, one
 * writes a whole buffer at a file offset, retrying after interrupts, and one builds an error
 * message around a quoted path.
 */
#include "LogFileSupport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "SystemError.h"

namespace logfile {

bool leadingNumber(const std::string& text, size_t from, uint64_t& value) {
    size_t end = from;
    value = 0;
    // At most 11 digits are read, so the value stays far inside 64 bits before the 32-bit check.
    // For example, "42x" gives 42 and true, and "4294967296" gives false.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - from < 11) {
        value = value * 10 + static_cast<uint64_t>(text[end] - '0');
        ++end;
    }
    return end > from && value <= UINT32_MAX;
}

int writeWhole(int fd, const char* data, size_t size, uint64_t offset, size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(offset + written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that takes no bytes is reported as ENOSPC, so the loop cannot spin; written
        // keeps the bytes that did land.
        if (n == 0) return ENOSPC;
        written += static_cast<size_t>(n);
    }
    return 0;
}

std::string failure(const std::string& what, const std::string& path, int errorNumber) {
    return what + " '" + path + "' (" + SystemErrorText(errorNumber) + ")";
}

}  // namespace logfile
