#ifndef LOGGER_PROGRESS_H
#define LOGGER_PROGRESS_H

#include <atomic>
#include <cstdint>

// Signs of life the workers leave for the service watch (ServiceWatch).
// Each worker bumps its heartbeat once per turn of its loop; only whether
// the count changed matters, so relaxed atomics do.
class Heartbeat {
public:
    void Beat() { _beats.fetch_add(1, std::memory_order_relaxed); }
    uint32_t Beats() const { return _beats.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> _beats{0};
};

// What the sampling loop last saw of the PTO box.
enum class PtoBoxState : uint8_t { NotAsked, Answering, Silent, PoweredOff };

// The recording thread's loop: entries taken from the queue, records among
// them, and where they were written.
class RecordingProgress {
public:
    void Handled(bool record, uint32_t run, uint32_t file) {
        _run.store(run, std::memory_order_relaxed);
        _file.store(file, std::memory_order_relaxed);
        if (record) _records.fetch_add(1, std::memory_order_relaxed);
        _entries.Beat();
    }
    const Heartbeat& Entries() const { return _entries; }
    uint32_t Records() const { return _records.load(std::memory_order_relaxed); }
    uint32_t Run() const { return _run.load(std::memory_order_relaxed); }
    uint32_t File() const { return _file.load(std::memory_order_relaxed); }

private:
    Heartbeat _entries;
    std::atomic<uint32_t> _records{0};
    std::atomic<uint32_t> _run{0};
    std::atomic<uint32_t> _file{0};
};

#endif
