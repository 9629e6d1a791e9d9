#ifndef LOGGER_EVENT_H
#define LOGGER_EVENT_H

#include <pthread.h>

#include <atomic>

#include "mutex.h"

// A settable flag that threads can wait on. A manual event stays signalled
// until Reset; an automatic one is cleared by the Wait or Test that sees it.
class Event {
public:
    explicit Event(bool automatic) : _automatic(automatic), _active(false) {
        pthread_cond_init(&_event, nullptr);
    }

    ~Event() {
        pthread_cond_destroy(&_event);
    }

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Signal() {
        MutexLock guard(_mutex);
        _active = true;
        if (_automatic)
            pthread_cond_signal(&_event);
        else
            pthread_cond_broadcast(&_event);
    }

    void Wait() {
        MutexLock guard(_mutex);
        while (!_active) pthread_cond_wait(&_event, &_mutex._mutex);
        if (_automatic) _active = false;
    }

    // A manual event is only looked at, without the lock: the sampling loop
    // asks once per sample and should not pay a lock for it.
    bool Test() {
        if (!_automatic) return _active.load();
        MutexLock guard(_mutex);
        const bool wasActive = _active;
        if (wasActive) _active = false;
        return wasActive;
    }

    void Reset() {
        MutexLock guard(_mutex);
        _active = false;
    }

private:
    pthread_cond_t _event;
    Mutex _mutex;
    bool _automatic;
    // Changed under _mutex; read without it by Test of a manual event.
    std::atomic<bool> _active;
};

#endif
