#ifndef LOGGER_LABJACKEXCEPTION_H
#define LOGGER_LABJACKEXCEPTION_H

#include <exception>
#include <string>

// A failure of the LabJack protocol, with its message text.
class LabjackException : public std::exception {
public:
    // With inclSysMsg, ": " and the system's text for errno are appended.
    LabjackException(const std::string& message, bool inclSysMsg);

    const char* What() const { return userMessage.c_str(); }
    const char* what() const noexcept override { return userMessage.c_str(); }

private:
    std::string userMessage;
};

#endif
