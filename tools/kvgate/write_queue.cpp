/*
 * Hands writes from submitting threads to the line thread through a mutex-guarded queue.
 */
#include "write_queue.h"

namespace kvgate {

bool WriteQueue::submit(WriteRequest request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_ || pending_.size() >= capacity_) {
            return false;
        }
        pending_.push_back(std::move(request));
    }
    ready_.notify_all();
    return true;
}

std::deque<WriteRequest> WriteQueue::take_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<WriteRequest> taken;
    // The swap empties the queue in one short step, so the requests can be carried out without the
    // lock.
    taken.swap(pending_);
    return taken;
}

void WriteQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Requests already queued stay there for take_all; only new ones are refused.
        stopped_ = true;
    }
    ready_.notify_all();
}

bool WriteQueue::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

}  // namespace kvgate
