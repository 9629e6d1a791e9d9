#include "SystemError.h"

#include <cstring>

namespace {

// strerror_r comes in two shapes: the GNU one returns the text, the POSIX one
// fills the buffer and returns a status. Overloading picks whichever the C
// library declares.
[[maybe_unused]] const char* messageOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* messageOf(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string SystemErrorText(int errorNumber) {
    char buffer[256] = {};
    return messageOf(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
}
