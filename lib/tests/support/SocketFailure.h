#ifndef LOGGER_TESTS_SOCKETFAILURE_H
#define LOGGER_TESTS_SOCKETFAILURE_H

#include <string>

#include "SocketException.h"

// The message of the SocketException that action throws, or "" if none.
template <typename Action>
std::string SocketFailureOf(Action action) {
    try {
        action();
    } catch (const SocketException& e) {
        return e.Description();
    }
    return "";
}

#endif
