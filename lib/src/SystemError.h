#ifndef LOGGER_SYSTEMERROR_H
#define LOGGER_SYSTEMERROR_H

#include <string>

// The system's message text for an error number, safe to call from any thread.
std::string SystemErrorText(int errorNumber);

#endif
