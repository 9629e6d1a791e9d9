#ifndef LOGGER_CONSOLESTOP_H
#define LOGGER_CONSOLESTOP_H

#include <chrono>
#include <string>

// Who stopped logging from the console, and when. While logging stays
// stopped, the service's status line says so and the console repeats it on
// standard error at every reminder period, so a stop is never forgotten.
// Written by the console thread, read by the service watch.
class ConsoleStop {
public:
    // How often a stop is recalled.
    static constexpr int ReminderLimitSeconds = 10 * 60;

    // Logging was stopped by the client at address ("a.b.c.d:port").
    static void Record(const std::string& address);
    // Logging runs again, or ends.
    static void Clear();
    // "logging stopped by console client <address> at <UTC time>"; empty
    // when logging is not stopped from the console.
    static std::string StatusText();
    // The reminder line once a further period has passed since the stop
    // ("Logging stopped by console client <address> 20 minutes ago"); empty
    // when none is due.
    static std::string ReminderDue(std::chrono::steady_clock::time_point now, int periodSeconds);
};

#endif
