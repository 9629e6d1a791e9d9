#include "LabjackException.h"

#include <cerrno>
#include <cstring>

LabjackException::LabjackException(const std::string& message, bool inclSysMsg) : userMessage(message) {
    if (inclSysMsg) userMessage += std::string(": ") + std::strerror(errno);
}
