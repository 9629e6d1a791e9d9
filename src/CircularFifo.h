#ifndef LOGGER_CIRCULARFIFO_H
#define LOGGER_CIRCULARFIFO_H

#include <sched.h>
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

// Fixed ring of preallocated elements between one producer and one consumer.
// The producer fills the slot handed out by AddressOfTail in place and then
// publishes it with IncrementTail; the consumer either copies the oldest
// element out with Pop, or waits with AwaitElements and then reads each
// element in place (AddressOfHead) before releasing it (IncrementHead). A
// full ring blocks the producer, an empty ring the consumer; nothing is ever
// dropped. At most Size - 1 elements are held at once.
//
// The indices are atomics, so neither side locks anything while the other
// runs. A side that must wait says so and sleeps on a semaphore, and the
// other side posts only when it finds that said: an element costs no system
// call at all while the consumer is busy, and a sleeping consumer exactly one
// wake-up. (A condition variable would also cost its waiter a contended
// mutex on every wake-up.)
template <typename Element, uint32_t Size>
class CircularFifo {
public:
    CircularFifo()
        : _tail(0), _head(0), _array(), _count(0), _consumerWants(1), _consumerWaiting(false),
          _producerWaiting(false) {
        sem_init(&_hasItems, 0, 0);
        sem_init(&_hasSpace, 0, 0);
    }

    ~CircularFifo() {
        sem_destroy(&_hasItems);
        sem_destroy(&_hasSpace);
    }

    CircularFifo(const CircularFifo&) = delete;
    CircularFifo& operator=(const CircularFifo&) = delete;

    // Waits while the ring is full. The slot belongs to the caller until
    // IncrementTail: the consumer never reads the slot at _tail.
    Element& AddressOfTail() {
        if (IsFull()) awaitSpace();
        return _array[_tail.load(std::memory_order_relaxed)];
    }

    void IncrementTail() {
        // Counted before it is published and uncounted before its slot is
        // handed back, so the fill level never leaves 0 .. Size - 1.
        _count.fetch_add(1, std::memory_order_relaxed);
        _tail.store(increment(_tail.load(std::memory_order_relaxed)));
        if (_consumerWaiting.load() && published() >= _consumerWants.load() && takeWaiter(_consumerWaiting))
            sem_post(&_hasItems);
    }

    void Pop(Element& out) {
        AwaitElements();
        out = AddressOfHead();
        IncrementHead();
    }

    // Waits while the ring is empty; the number of elements published now,
    // all of which the consumer may take without waiting again.
    uint32_t AwaitElements() {
        _consumerWants.store(1);
        while (IsEmpty()) await(_consumerWaiting, _hasItems, [this] { return IsEmpty(); }, nullptr);
        return published();
    }

    // Waits until at least enough elements are published or the deadline
    // (CLOCK_MONOTONIC, so clock steps do not matter) has passed, and returns
    // what is published then. The producer wakes the consumer only once
    // enough are there: with enough above 1 a steady flow costs one wake-up
    // per deadline instead of one per element.
    uint32_t AwaitElementsBefore(const timespec& deadline, uint32_t enough = 1) {
        _consumerWants.store(enough);
        const auto blocked = [this, enough] { return published() < enough; };
        while (blocked())
            if (!await(_consumerWaiting, _hasItems, blocked, &deadline)) return published();
        return published();
    }

    // Exact for the consumer; a hint for anyone else.
    bool IsEmpty() const { return _head.load(std::memory_order_relaxed) == _tail.load(); }

    // The oldest element, read in place; the ring must not be empty.
    const Element& AddressOfHead() const { return _array[_head.load(std::memory_order_relaxed)]; }
    // The element behind the oldest by offset, read in place; offset must be
    // below what the last wait returned.
    const Element& AddressOfHead(uint32_t offset) const {
        const uint32_t at = _head.load(std::memory_order_relaxed) + offset;
        return _array[at >= Size ? at - Size : at];
    }

    // Hands the oldest element's slot back to the producer.
    void IncrementHead() {
        _count.fetch_sub(1, std::memory_order_relaxed);
        _head.store(increment(_head.load(std::memory_order_relaxed)));
        if (takeWaiter(_producerWaiting)) sem_post(&_hasSpace);
    }

    uint32_t ElementsInQueue() const { return _count.load(std::memory_order_relaxed); }

private:
    // A full ring drains one element at a time; a producer that yields for a
    // moment usually finds a slot free and is spared a sleep and a wake-up
    // per element, which would otherwise dominate the cost of a full ring.
    void awaitSpace() {
        for (int attempt = 0; attempt < SpaceSpins && IsFull(); ++attempt) sched_yield();
        while (IsFull()) await(_producerWaiting, _hasSpace, [this] { return IsFull(); }, nullptr);
    }

    // Only a waiter's own announcement costs a read-modify-write; a busy
    // other side is merely looked at.
    static bool takeWaiter(std::atomic<bool>& waiting) { return waiting.load() && waiting.exchange(false); }

    uint32_t published() const {
        const uint32_t head = _head.load(std::memory_order_relaxed);
        const uint32_t tail = _tail.load();
        return tail >= head ? tail - head : tail + Size - head;
    }

    // The waiter says it waits before its last look, and the other side
    // changes its index before it looks for a waiter: one of the two always
    // sees the other. The flag is taken back by one exchange, so each
    // announcement is answered by at most one post, and that post is always
    // consumed here: the semaphore never gathers stale posts. False when the
    // deadline (if any) passed with nothing posted.
    template <typename Blocked>
    static bool await(std::atomic<bool>& waiting, sem_t& posted, Blocked blocked, const timespec* deadline) {
        waiting.store(true);
        if (!blocked() && waiting.exchange(false)) return true;
        for (;;) {
            if ((deadline ? sem_clockwait(&posted, CLOCK_MONOTONIC, deadline) : sem_wait(&posted)) == 0) return true;
            if (errno != ETIMEDOUT) continue;  // interrupted by a signal
            if (waiting.exchange(false)) return false;
            deadline = nullptr;  // the other side took the flag: its post is on the way
        }
    }

    // Each side moves only its own index; sequentially consistent stores and
    // loads of the indices and the waiting flags order the hand-over.
    bool IsFull() const { return increment(_tail.load(std::memory_order_relaxed)) == _head.load(); }

    static uint32_t increment(uint32_t i) { return i == Size - 1 ? 0 : i + 1; }

    sem_t _hasItems;
    sem_t _hasSpace;
    static const int SpaceSpins = 64;

    std::atomic<uint32_t> _tail;
    std::atomic<uint32_t> _head;
    Element _array[Size];
    // Follows the indices; read only for the console's fill level.
    std::atomic<uint32_t> _count;
    // How many published elements are worth waking the consumer for.
    std::atomic<uint32_t> _consumerWants;
    std::atomic<bool> _consumerWaiting;
    std::atomic<bool> _producerWaiting;
};

#endif
