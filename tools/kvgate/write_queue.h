// Writes waiting for the line. Modbus clients and the MQTT bridge put them
// in; the line thread takes them before its next poll. Bounded: a burst of
// writes beyond it is refused at once rather than queued without end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kvgate {

struct WriteOutcome {
    bool ok = false;
    std::string message;  // one line: why it failed
};

struct WriteRequest {
    size_t tag = 0;
    uint32_t offset = 0;              // first register (or coil) within the tag
    std::vector<uint16_t> registers;  // whole values: 2 registers per 32-bit value; 0/1 per coil
    std::function<void(const WriteOutcome&)> done;  // called on the line thread
};

class WriteQueue {
  public:
    explicit WriteQueue(size_t capacity = 64) : capacity_(capacity) {}

    // False (and `done` is not called) when the queue is full or stopped.
    bool submit(WriteRequest request);

    // The line thread: takes every waiting write.
    std::deque<WriteRequest> take_all();

    // Waits until a write arrives, `stop()` is called or the time passes.
    template <typename TimePoint>
    void wait_until(const TimePoint& until) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_until(lock, until, [this] { return !pending_.empty() || stopped_; });
    }

    void stop();
    bool stopped() const;

  private:
    size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<WriteRequest> pending_;
    bool stopped_ = false;
};

}  // namespace kvgate
