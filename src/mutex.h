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
    // An Event waits on its condition with the bare lock.
    friend class Event;
    pthread_mutex_t _mutex;
};

// Holds a Mutex for one scope. The release also runs when a thread is
// cancelled inside the scope (for example in a condition wait): the
// cancellation unwinds the stack, so a cancelled thread never leaves the lock
// held.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : _mutex(mutex) { _mutex.Acquire(); }
    ~MutexLock() { _mutex.Release(); }

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& _mutex;
};

#endif
