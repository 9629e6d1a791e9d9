#ifndef LOGGER_ACTIVE_MARKER_H
#define LOGGER_ACTIVE_MARKER_H

#include <string>

// The active-instance marker of a data directory: a file holding the id of
// the process that logs there, kept under an exclusive lock while it does.

// Takes the marker: creates it, or takes over one whose writer is gone, and
// returns the descriptor that holds its lock with this process's id written
// in it. When a live writer holds it, names that writer on standard output
// and throws.
int try_opening_active_file(const std::string& datadir, const std::string& active_file);

#endif
