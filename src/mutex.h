#ifndef LOGGER_MUTEX_H
#define LOGGER_MUTEX_H

#include <pthread.h>

// A plain, non-recursive lock with a non-blocking attempt.
class Mutex {
public:
    Mutex();
    virtual ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    virtual void Acquire();
    // True when this call took the lock; false when it is held elsewhere.
    virtual bool Acquired();
    virtual void Release();

private:
    pthread_mutex_t _mutex;
};

#endif
