#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "CircularFifo.h"
#include "Messages.h"

namespace {

const uint32_t Slots = 10240;
using Queue = CircularFifo<QueueEntryRep, Slots>;

void produce(Queue& q, unsigned long long sequence) {
    QueueEntryRep& slot = q.AddressOfTail();
    slot.Command = WriteToLog;
    slot.LogData.sequenceNumber = sequence;
    q.IncrementTail();
}

unsigned long long consume(Queue& q) {
    QueueEntryRep out;
    q.Pop(out);
    return out.LogData.sequenceNumber;
}

// True when the flag is still clear after a generous pause: the thread that
// would set it is blocked.
bool stillBlocked(const std::atomic<bool>& done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return !done;
}

TEST(CircularFifo, HoldsSizeMinusOneThenBlocksTheProducer) {
    auto q = std::make_unique<Queue>();
    EXPECT_EQ(q->ElementsInQueue(), 0u);
    for (uint32_t k = 0; k < Slots - 1; ++k) produce(*q, k);
    EXPECT_EQ(q->ElementsInQueue(), Slots - 1);

    std::atomic<bool> done(false);
    std::thread producer([&] {
        produce(*q, Slots - 1);
        done = true;
    });
    EXPECT_TRUE(stillBlocked(done));
    EXPECT_EQ(consume(*q), 0u);
    producer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(q->ElementsInQueue(), Slots - 1);
}

TEST(CircularFifo, EmptyQueueBlocksTheConsumerUntilACommit) {
    auto q = std::make_unique<Queue>();
    std::atomic<bool> done(false);
    unsigned long long got = 0;
    std::thread consumer([&] {
        got = consume(*q);
        done = true;
    });
    EXPECT_TRUE(stillBlocked(done));
    produce(*q, 42);
    consumer.join();
    EXPECT_EQ(got, 42u);
    EXPECT_EQ(q->ElementsInQueue(), 0u);
}

TEST(CircularFifo, KeepsOrderAcrossWrapArounds) {
    auto q = std::make_unique<Queue>();
    const unsigned long long total = 3 * Slots + 17;
    std::thread producer([&] {
        for (unsigned long long k = 0; k < total; ++k) produce(*q, k);
    });
    unsigned long long outOfOrder = 0;
    for (unsigned long long k = 0; k < total; ++k)
        if (consume(*q) != k) ++outOfOrder;
    producer.join();
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(q->ElementsInQueue(), 0u);
}

// The batch side: AwaitElements reports what is published, each element is
// read in place and its slot handed back one by one.
TEST(CircularFifo, AwaitElementsCountsWhatIsPublishedAndHeadsAreReadInPlace) {
    auto q = std::make_unique<Queue>();
    for (unsigned long long k = 0; k < 3; ++k) produce(*q, k);
    QueueEntryRep& unpublished = q->AddressOfTail();  // taken, not yet committed: not counted
    unpublished.LogData.sequenceNumber = 99ULL;
    ASSERT_EQ(q->AwaitElements(), 3u);
    for (unsigned long long k = 0; k < 3; ++k) {
        EXPECT_EQ(static_cast<unsigned long long>(q->AddressOfHead().LogData.sequenceNumber), k);
        q->IncrementHead();
        EXPECT_EQ(q->ElementsInQueue(), 2 - k);
    }
    q->IncrementTail();
    EXPECT_EQ(q->AwaitElements(), 1u);
    EXPECT_EQ(consume(*q), 99u);
}

// A consumer taking batches in place against a producer that outruns it and
// one that trickles: every element once, in order, across wrap-arounds, and
// neither side left asleep (a lost wake-up hangs the test).
TEST(CircularFifo, BatchesKeepOrderWhetherTheRingRunsFullOrEmpty) {
    auto q = std::make_unique<Queue>();
    const unsigned long long total = 3 * Slots + 17, trickle = 200;
    std::thread producer([&] {
        for (unsigned long long k = 0; k < total + trickle; ++k) {
            if (k >= total) std::this_thread::sleep_for(std::chrono::microseconds(100));
            produce(*q, k);
        }
    });
    // Let the ring fill and the producer fall asleep on it first.
    while (q->ElementsInQueue() < Slots - 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    unsigned long long next = 0, outOfOrder = 0;
    while (next < total + trickle) {
        const uint32_t n = q->AwaitElements();
        ASSERT_GT(n, 0u);
        ASSERT_LT(n, Slots);
        for (uint32_t k = 0; k < n; ++k, ++next) {
            if (q->AddressOfHead().LogData.sequenceNumber != next) ++outOfOrder;
            q->IncrementHead();
        }
    }
    producer.join();
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(next, total + trickle);
    EXPECT_EQ(q->ElementsInQueue(), 0u);
}

timespec monotonicIn(std::chrono::milliseconds delay) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const long long ns = static_cast<long long>(t.tv_nsec) + static_cast<long long>(delay.count()) * 1000000;
    t.tv_sec += static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    return t;
}

// The timed wait gives up empty-handed at its deadline, and is woken by a
// commit long before a far one (a missed wake-up would return 0 after 60 s).
TEST(CircularFifo, AwaitElementsBeforeADeadline) {
    auto q = std::make_unique<Queue>();
    EXPECT_EQ(q->AwaitElementsBefore(monotonicIn(std::chrono::milliseconds(20))), 0u);
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        produce(*q, 7);
    });
    EXPECT_EQ(q->AwaitElementsBefore(monotonicIn(std::chrono::seconds(60))), 1u);
    producer.join();
    EXPECT_EQ(consume(*q), 7u);
    // A deadline already past still hands over what is there.
    produce(*q, 8);
    EXPECT_EQ(q->AwaitElementsBefore(monotonicIn(std::chrono::milliseconds(0))), 1u);
}

// A consumer that asks for several elements sleeps through fewer (a
// producer that woke it for each would make it return early with 3), is
// woken by the one that makes enough, and otherwise gets what is there at
// its deadline. The elements are then read in place by offset, also where
// the ring wraps around.
TEST(CircularFifo, AwaitsEnoughElementsOrTheDeadline) {
    auto q = std::make_unique<Queue>();
    for (unsigned long long k = 0; k < Slots - 2; ++k) produce(*q, k);
    for (unsigned long long k = 0; k < Slots - 2; ++k) consume(*q);
    std::atomic<bool> done(false);
    uint32_t woken = 0;
    std::thread consumer([&] {
        woken = q->AwaitElementsBefore(monotonicIn(std::chrono::seconds(60)), 4);
        done = true;
    });
    for (unsigned long long k = 0; k < 3; ++k) produce(*q, 100 + k);
    EXPECT_TRUE(stillBlocked(done));
    produce(*q, 103);
    consumer.join();
    EXPECT_EQ(woken, 4u);
    EXPECT_EQ(q->AwaitElementsBefore(monotonicIn(std::chrono::milliseconds(50)), 10), 4u);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(static_cast<unsigned long long>(q->AddressOfHead(k).LogData.sequenceNumber), 100u + k);
    for (unsigned long long k = 0; k < 4; ++k) EXPECT_EQ(consume(*q), 100u + k);
}

TEST(CircularFifo, PoppedElementIsACopy) {
    auto q = std::make_unique<Queue>();
    QueueEntryRep& slot = q->AddressOfTail();
    slot.Command = WriteToLog;
    slot.LogData.sequenceNumber = 5ULL;
    q->IncrementTail();
    QueueEntryRep out;
    q->Pop(out);
    slot.LogData.sequenceNumber = 6ULL;  // the producer reuses the slot
    EXPECT_EQ(static_cast<unsigned long long>(out.LogData.sequenceNumber), 5u);
    EXPECT_EQ(out.Command, WriteToLog);
}

}  // namespace
