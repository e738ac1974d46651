/*
 * Schedules tag polls against a clock the caller passes in, and merges neighbouring tags into one
 * read. next() picks the tag that has been due longest, grow() widens the read around it, and the
 * tags taken get their next due time before the outcome is known. failed(), succeeded() and
 * retry_now() then adjust the failure counts and due times that later calls of next() go by.
 * plan() uses the same grow() but looks only at the intervals and leaves the schedule alone.
 */
#include "poll_planner.h"

#include <algorithm>
#include <limits>

namespace kvgate {

namespace {

// Grows a read from `seed` with every tag of `candidates` that touches or
// overlaps it, as long as the whole stays within `span` elements.
PollRequest grow(const TagMap& map, size_t seed, const std::vector<size_t>& candidates, uint32_t span,
                 std::vector<bool>& taken) {
    // The span is checked only when a tag joins, so a seed longer than `span` still comes back, as
    // a read of its own.
    const TagLayout& first = map.layout(seed);
    PollRequest request;
    request.device_code = first.device_code;
    request.bits = first.space == Space::Coil;
    uint64_t start = first.first_element;
    uint64_t end = start + first.elements;
    request.tags.push_back(seed);
    taken[seed] = true;
    // Passes repeat until one adds nothing, since a tag that joins can close the gap to one
    // already skipped: from seed 10-11, candidates 14-15 then 12-13 need a second pass to take
    // 14-15.
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t tag : candidates) {
            const TagLayout& layout = map.layout(tag);
            if (taken[tag] || layout.device_code != first.device_code || layout.space != first.space) {
                continue;
            }
            const uint64_t tag_start = layout.first_element;
            const uint64_t tag_end = tag_start + layout.elements;
            if (tag_start > end || tag_end < start) {
                continue;  // a gap: reading it along would read elements no tag wants
            }
            const uint64_t new_start = std::min(start, tag_start);
            const uint64_t new_end = std::max(end, tag_end);
            if (new_end - new_start > span) {
                continue;
            }
            start = new_start;
            end = new_end;
            request.tags.push_back(tag);
            taken[tag] = true;
            grew = true;
        }
    }
    std::sort(request.tags.begin(), request.tags.end(),
              [&](size_t a, size_t b) { return map.layout(a).first_element < map.layout(b).first_element; });
    request.first_element = static_cast<uint32_t>(start);
    request.elements = static_cast<uint32_t>(end - start);
    return request;
}

}  // namespace

// `map` is kept by reference and must outlive the planner. `intervals_ms` needs a non-zero entry
// for every tag, as next() indexes it by tag and divides by it.
PollPlanner::PollPlanner(const TagMap& map, const std::vector<uint32_t>& intervals_ms, uint32_t span,
                         uint64_t start_ms)
    : map_(map),
      intervals_(intervals_ms),
      span_(span),
      due_(map.size(), start_ms),
      failures_(map.size(), 0),
      read_this_round_(map.size(), false),
      unread_this_round_(map.size()),
      round_start_ms_(start_ms) {}

bool PollPlanner::next(uint64_t now_ms, PollRequest& request) {
    std::vector<size_t> due;
    size_t oldest = 0;
    for (size_t tag = 0; tag < due_.size(); ++tag) {
        if (due_[tag] <= now_ms) {
            if (due.empty() || due_[tag] < due_[oldest]) {
                oldest = tag;
            }
            due.push_back(tag);
        }
    }
    if (due.empty()) {
        return false;
    }
    std::vector<bool> taken(due_.size(), false);
    // A tag that keeps failing is read on its own: its time-outs must not
    // take its neighbours' reads with them.
    if (failures_[oldest] > 0) {
        due.assign(1, oldest);
    } else {
        due.erase(std::remove_if(due.begin(), due.end(), [this](size_t tag) { return failures_[tag] > 0; }),
                  due.end());
    }
    request = grow(map_, oldest, due, span_, taken);
    for (size_t tag : request.tags) {
        const uint64_t interval = intervals_[tag];
        // Stepping by whole intervals keeps the tag on its own grid and past `now_ms`: due at 1000
        // with interval 100 and read at 1250, it missed 2 and next falls due at 1300.
        const uint64_t missed = (now_ms - due_[tag]) / interval;
        overruns_ += missed;
        due_[tag] += (missed + 1) * interval;
        if (!read_this_round_[tag]) {
            read_this_round_[tag] = true;
            --unread_this_round_;
        }
    }
    // A round ends once next() has handed out every tag at least once, whether or not the reads
    // succeeded; the first is timed from `start_ms`.
    if (unread_this_round_ == 0) {
        cycle_ms_ = now_ms - round_start_ms_;
        ++rounds_;
        round_start_ms_ = now_ms;
        std::fill(read_this_round_.begin(), read_this_round_.end(), false);
        unread_this_round_ = due_.size();
    }
    return true;
}

uint64_t PollPlanner::next_due_ms() const {
    uint64_t earliest = std::numeric_limits<uint64_t>::max();
    for (uint64_t due : due_) {
        earliest = std::min(earliest, due);
    }
    return earliest;
}

void PollPlanner::make_due(size_t tag, uint64_t now_ms) {
    if (tag < due_.size()) {
        // Only brings the tag forward: one already overdue keeps its earlier time, and so its
        // place in the order.
        due_[tag] = std::min(due_[tag], now_ms);
    }
}

uint64_t PollPlanner::current_interval_ms(size_t tag) const {
    const uint64_t interval = intervals_[tag];
    const uint64_t limit = std::max(interval, backoff_limit_ms);
    uint64_t current = interval;
    // Stopping at the limit keeps a long run of failures from overflowing: at 1000 ms, one failure
    // gives 2000, and six reach 64000, cut to 60000.
    for (uint32_t failure = 0; failure < failures_[tag] && current < limit; ++failure) {
        current *= 2;
    }
    return std::min(current, limit);
}

void PollPlanner::failed(size_t tag, uint64_t now_ms) {
    ++failures_[tag];
    // Its next try comes one backed-off interval after this one; it misses
    // nothing meanwhile, so the wait counts no overruns.
    due_[tag] = std::max(due_[tag], now_ms + current_interval_ms(tag));
}

void PollPlanner::succeeded(size_t tag) {
    failures_[tag] = 0;
}

void PollPlanner::retry_now(size_t tag, uint64_t now_ms) {
    failures_[tag] = 0;
    make_due(tag, now_ms);
}

std::vector<PlannedRead> PollPlanner::plan() const {
    std::vector<PlannedRead> reads;
    std::vector<bool> taken(map_.size(), false);
    for (size_t seed = 0; seed < map_.size(); ++seed) {
        if (taken[seed]) {
            continue;
        }
        std::vector<size_t> same_interval;
        for (size_t tag = 0; tag < map_.size(); ++tag) {
            if (intervals_[tag] == intervals_[seed]) {
                same_interval.push_back(tag);
            }
        }
        // Sharing `taken` across seeds puts each tag in exactly one read.
        reads.push_back(PlannedRead{grow(map_, seed, same_interval, span_, taken), intervals_[seed]});
    }
    return reads;
}

}  // namespace kvgate
