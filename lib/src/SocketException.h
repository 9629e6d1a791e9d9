#ifndef LOGGER_SOCKETEXCEPTION_H
#define LOGGER_SOCKETEXCEPTION_H

#include <string>

// Failure of a socket operation. Thrown by value, caught by reference.
class SocketException {
public:
    // With inclSysMsg, ": " and the system's text for the current errno are
    // appended, so build the exception right after the failing call.
    SocketException(const std::string& msg, bool inclSysMsg);

    std::string Description() const { return _message; }
    // The errno of the failure (with inclSysMsg; else 0).
    int Error() const { return _error; }

private:
    // First, so it is taken before the message text allocates.
    int _error;
    std::string _message;
};

#endif
