/*
 * Stores the message and, when asked, reads errno's text at construction.
 */
#include "LabjackException.h"

#include <cerrno>

#include "SystemError.h"

LabjackException::LabjackException(const std::string& message, bool inclSysMsg) : userMessage(message) {
    if (inclSysMsg) userMessage += std::string(": ") + SystemErrorText(errno);
}
