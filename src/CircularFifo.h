#ifndef LOGGER_CIRCULARFIFO_H
#define LOGGER_CIRCULARFIFO_H

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "ScopedLock.h"

// Fixed ring of preallocated elements between one producer and one consumer.
// The producer fills the slot handed out by AddressOfTail in place and then
// publishes it with IncrementTail; the consumer copies the oldest element out
// with Pop. A full ring blocks the producer, an empty ring the consumer;
// nothing is ever dropped. At most Size - 1 elements are held at once.
template <typename Element, uint32_t Size>
class CircularFifo {
public:
    CircularFifo() : _tail(0), _head(0), _array(), _count(0) {
        // Timed waits count on the monotonic clock, untouched by clock steps.
        pthread_condattr_t monotonic;
        pthread_condattr_init(&monotonic);
        pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
        pthread_cond_init(&_hasItems, &monotonic);
        pthread_condattr_destroy(&monotonic);
        pthread_cond_init(&_hasSpace, nullptr);
        pthread_mutex_init(&_lock, nullptr);
    }

    virtual ~CircularFifo() {
        pthread_cond_destroy(&_hasItems);
        pthread_cond_destroy(&_hasSpace);
        pthread_mutex_destroy(&_lock);
    }

    CircularFifo(const CircularFifo&) = delete;
    CircularFifo& operator=(const CircularFifo&) = delete;

    // Waits while the ring is full. The slot belongs to the caller until
    // IncrementTail: the consumer never reads the slot at _tail.
    Element& AddressOfTail() {
        awaitSpaceBriefly();
        ScopedLock guard(_lock);
        while (IsFull()) pthread_cond_wait(&_hasSpace, &_lock);
        return _array[_tail];
    }

    void IncrementTail() {
        ScopedLock guard(_lock);
        _tail = increment(_tail);
        ++_count;
        pthread_cond_signal(&_hasItems);
    }

    void Pop(Element& out) {
        ScopedLock guard(_lock);
        while (IsEmpty()) pthread_cond_wait(&_hasItems, &_lock);
        out = _array[_head];
        _head = increment(_head);
        --_count;
        pthread_cond_signal(&_hasSpace);
    }

    // As Pop, but gives up at deadline (CLOCK_MONOTONIC) and then returns
    // false with out untouched.
    bool PopBefore(Element& out, const timespec& deadline) {
        ScopedLock guard(_lock);
        while (IsEmpty())
            if (pthread_cond_timedwait(&_hasItems, &_lock, &deadline) == ETIMEDOUT && IsEmpty()) return false;
        out = _array[_head];
        _head = increment(_head);
        --_count;
        pthread_cond_signal(&_hasSpace);
        return true;
    }

    // For the consumer, between its own Pops: whether nothing waits now,
    // without taking the lock the producer needs.
    bool LooksEmpty() const { return _count.load(std::memory_order_acquire) == 0; }

    uint32_t ElementsInQueue() {
        ScopedLock guard(_lock);
        return _count;
    }

private:
    // A full ring drains one element at a time; a producer that yields for a
    // moment usually finds a slot free and is spared a sleep and a wake-up
    // per element, which would otherwise dominate the cost of a full ring.
    void awaitSpaceBriefly() const {
        for (int attempt = 0; attempt < SpaceSpins && _count.load(std::memory_order_relaxed) >= Size - 1; ++attempt)
            sched_yield();
    }

    // Both are called with _lock held.
    bool IsEmpty() const { return _head == _tail; }
    bool IsFull() const { return increment(_tail) == _head; }

    uint32_t increment(uint32_t i) const { return i == Size - 1 ? 0 : i + 1; }

    pthread_mutex_t _lock;
    pthread_cond_t _hasItems;
    pthread_cond_t _hasSpace;
    static const int SpaceSpins = 64;

    uint32_t _tail;
    uint32_t _head;
    Element _array[Size];
    // Changed under _lock; read without it only as a hint.
    std::atomic<uint32_t> _count;
};

#endif
