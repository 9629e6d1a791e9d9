#include "SocketException.h"

#include <cerrno>

#include "SystemError.h"

namespace {

std::string withSystemText(const std::string& msg, int errorNumber) {
    return msg + ": " + SystemErrorText(errorNumber);
}

}  // namespace

// errno is read before anything here can allocate and disturb it.
SocketException::SocketException(const std::string& msg, bool inclSysMsg)
    : _error(inclSysMsg ? errno : 0), _message(inclSysMsg ? withSystemText(msg, _error) : msg) {}
