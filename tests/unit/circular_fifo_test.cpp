#include <gtest/gtest.h>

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
