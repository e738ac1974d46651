/*
 * Holds one queue per front behind a single mutex, so that submitting, taking, cancelling and
 * stopping exclude each other. A write leaves by exactly one of `take`, `cancel` or `take_all`,
 * and none of them calls `done`: that falls to whoever receives the request. After `stop`, `take`
 * yields nothing, and what still waits comes out through `take_all`.
 */
#include "write_queue.h"

namespace kvgate {

SubmitResult WriteQueue::submit(WriteRequest request, uint64_t* id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) {
            return SubmitResult::Stopping;
        }
        std::deque<Entry>& queue = pending_[static_cast<size_t>(request.front)];
        if (queue.size() >= share_) {
            return SubmitResult::Full;
        }
        // Tickets start at 1 and are used up only by accepted writes; a refusal leaves `*id`
        // untouched.
        const uint64_t ticket = next_id_++;
        queue.push_back(Entry{ticket, std::move(request)});
        if (id != nullptr) {
            *id = ticket;
        }
    }
    ready_.notify_all();
    return SubmitResult::Queued;
}

bool WriteQueue::take(WriteRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
        return false;
    }
    // With `next_front_` at 1 and only fronts 0 and 2 waiting, turn 1 takes from front 2 and the
    // next search starts at front 0.
    for (size_t turn = 0; turn < write_front_count; ++turn) {
        std::deque<Entry>& queue = pending_[(next_front_ + turn) % write_front_count];
        if (!queue.empty()) {
            request = std::move(queue.front().request);
            queue.pop_front();
            // The other front goes first next time.
            next_front_ = (next_front_ + turn + 1) % write_front_count;
            return true;
        }
    }
    return false;
}

bool WriteQueue::cancel(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::deque<Entry>& queue : pending_) {
        for (auto entry = queue.begin(); entry != queue.end(); ++entry) {
            if (entry->id == id) {
                queue.erase(entry);
                return true;
            }
        }
    }
    return false;
}

// Grouped by front, in arrival order within each, not across them.
std::vector<WriteRequest> WriteQueue::take_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<WriteRequest> taken;
    for (std::deque<Entry>& queue : pending_) {
        for (Entry& entry : queue) {
            taken.push_back(std::move(entry.request));
        }
        queue.clear();
    }
    return taken;
}

void WriteQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so a waiter cannot check the flag, miss the wake-up and sleep on.
        stopped_ = true;
    }
    ready_.notify_all();
}

bool WriteQueue::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

size_t WriteQueue::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_locked();
}

// The caller holds `mutex_`, as the condition in `wait_until` does; calling `waiting` there would
// lock it twice.
size_t WriteQueue::waiting_locked() const {
    size_t count = 0;
    for (const std::deque<Entry>& queue : pending_) {
        count += queue.size();
    }
    return count;
}

}  // namespace kvgate
