/*
 * Routes SIGINT and SIGTERM to a handler that only stores to a lock-free atomic flag, and ignores
 * SIGPIPE.
 */
#include "StopSignals.h"

#include <signal.h>

namespace {

std::atomic<bool> stopRequested(false);
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

void requestStop(int) { stopRequested = true; }

}  // namespace

const std::atomic<bool>& StopSignals::Install() {
    // sa_flags stays zero, so there is no SA_RESTART and interrupted blocking calls fail with
    // EINTR.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);
    return stopRequested;
}
