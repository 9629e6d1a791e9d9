#ifndef LOGGER_SCOPEDLOCK_H
#define LOGGER_SCOPEDLOCK_H

#include <pthread.h>

// Holds a POSIX mutex for one scope. The release also runs when a thread is
// cancelled inside the scope (for example in a condition wait), so a
// cancelled thread never leaves the mutex locked.
class ScopedLock {
public:
    explicit ScopedLock(pthread_mutex_t& mutex) : _mutex(mutex) { pthread_mutex_lock(&_mutex); }
    ~ScopedLock() { pthread_mutex_unlock(&_mutex); }

    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    pthread_mutex_t& _mutex;
};

#endif
