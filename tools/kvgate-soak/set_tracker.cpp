#include "set_tracker.h"

#include <algorithm>

namespace kvgatesoak {

SetTracker::SetTracker(size_t tags, uint64_t limit_ms) : tags_(tags), limit_ms_(limit_ms) {}

bool SetTracker::free(size_t tag, uint64_t now_ms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Waiting& w = tags_.at(tag);
    return !w.active && now_ms >= w.last_result_ms + quiet_ms;
}

void SetTracker::sent(size_t tag, uint64_t ticket, bool path_up, uint64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    Waiting& w = tags_.at(tag);
    w.active = true;
    w.strict = path_up;
    w.ticket = ticket;
    w.sent_ms = now_ms;
    w.results = 0;
    w.answered = false;
    ++figures_.sent;
    figures_.strict += path_up ? 1 : 0;
}

SetTracker::Result SetTracker::result(size_t tag, bool ok, uint64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    Waiting& w = tags_.at(tag);
    ++(ok ? figures_.results_ok : figures_.results_error);
    w.last_result_ms = now_ms;
    if (w.active) {
        ++w.results;
        figures_.slowest_ms = std::max(figures_.slowest_ms, now_ms - w.sent_ms);
        Result answer{w.results == 1, w.ticket};
        if (w.strict) close(w);  // a caught set may get more: it waits out its time
        return answer;
    }
    // A result after the set's own: a repeat if one came already.
    if (w.answered) {
        ++(w.last_strict ? figures_.strict_repeated : figures_.caught_repeated);
    } else {
        ++figures_.stray;
    }
    return Result{};
}

void SetTracker::close(Waiting& w) {
    w.active = false;
    w.answered = w.results > 0;
    w.last_strict = w.strict;
    if (w.strict) {
        figures_.strict_missing += w.results == 0 ? 1 : 0;
    } else {
        ++(w.results == 0 ? figures_.caught_unanswered : figures_.caught_answered);
        figures_.caught_repeated += w.results > 1 ? w.results - 1 : 0;
    }
}

void SetTracker::path_down() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Waiting& w : tags_) {
        // A result on its way may come again once the broker is back (QoS 1
        // is at least once): a repeat of a set answered before is no
        // longer a finding.
        w.last_strict = false;
        if (w.active && w.strict) {
            w.strict = false;
            --figures_.strict;
        }
    }
}

std::vector<uint64_t> SetTracker::expire(uint64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint64_t> tickets;
    for (Waiting& w : tags_) {
        if (w.active && now_ms >= w.sent_ms + limit_ms_) {
            if (w.results == 0) tickets.push_back(w.ticket);
            close(w);
        }
    }
    return tickets;
}

size_t SetTracker::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(
        std::count_if(tags_.begin(), tags_.end(), [](const Waiting& w) { return w.active; }));
}

SetTracker::Figures SetTracker::figures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return figures_;
}

}  // namespace kvgatesoak
