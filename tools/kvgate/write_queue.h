// Writes waiting for the line. Modbus clients and the MQTT bridge put them
// in; the line thread takes them one at a time before its next poll. Each
// front has its own bounded share and the fronts are served in turn, so a
// flood from one never starves the other, and a burst beyond a share is
// refused at once rather than queued without end.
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

// Who asked for a write.
enum class WriteFront : uint8_t { Modbus, Mqtt, Sparkplug };
constexpr size_t write_front_count = 3;

struct WriteRequest {
    size_t tag = 0;
    uint32_t offset = 0;              // first register (or coil) within the tag
    std::vector<uint16_t> registers;  // whole values: 2 registers per 32-bit value; 0/1 per coil
    WriteFront front = WriteFront::Modbus;
    // Called once with the outcome: on the line thread, or by the stop.
    // Never for a write taken back with cancel().
    std::function<void(const WriteOutcome&)> done;
    // When set, asked as the line takes the write: false when whoever asked
    // for it is gone, and it is then not carried out (see LineThread::write).
    std::function<bool()> wanted;
};

enum class SubmitResult : uint8_t { Queued, Full, Stopping };

class WriteQueue {
  public:
    // `share`: the most writes each front may have waiting.
    explicit WriteQueue(size_t share = 64) : share_(share) {}

    // Queues the write; `id`, when given, gets the ticket that cancel()
    // takes. `done` is not called when the write is refused.
    SubmitResult submit(WriteRequest request, uint64_t* id = nullptr);

    // The line thread: the next write, the fronts taken in turn; false when
    // none waits or the queue is stopped.
    bool take(WriteRequest& request);

    // Takes a write back while it still waits; false once the line has it
    // (its outcome then comes through `done`) or it is gone.
    bool cancel(uint64_t id);

    // Every waiting write, for the stop to answer.
    std::vector<WriteRequest> take_all();

    // Waits until a write arrives, `stop()` is called or the time passes.
    template <typename TimePoint>
    void wait_until(const TimePoint& until) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_until(lock, until, [this] { return waiting_locked() > 0 || stopped_; });
    }

    // From now on nothing is queued or taken.
    void stop();
    bool stopped() const;
    size_t waiting() const;

  private:
    struct Entry {
        uint64_t id;
        WriteRequest request;
    };
    size_t waiting_locked() const;

    size_t share_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Entry> pending_[write_front_count];
    size_t next_front_ = 0;
    uint64_t next_id_ = 1;
    bool stopped_ = false;
};

}  // namespace kvgate
