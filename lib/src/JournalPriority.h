#ifndef LOGGER_JOURNALPRIORITY_H
#define LOGGER_JOURNALPRIORITY_H

#include <string>

// How much a line on standard error matters, in syslog's numbers: the
// journal shows warnings and errors under `journalctl -p warning`.
//   Error:   a failure that ends logging or keeps it from starting
//   Warning: a loss (a device gone, data not sent, a loop too slow)
//   Notice:  a recovery, or a planned change an operator should see
//   Info:    routine
enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// True when standard error is the journal's stream: $JOURNAL_STREAM names
// the device and inode of descriptor 2. Looked at once, on first use.
bool StandardErrorIsJournal();

// lines (one or more, each ended by a newline or not) with "<N>" in front of
// every line when standard error is the journal; otherwise unchanged.
std::string WithPriority(Priority priority, const std::string& lines);

// Writes lines and a newline to standard error in one piece, each line
// carrying the priority when standard error is the journal, and flushes.
void Report(Priority priority, const std::string& lines);

#endif
