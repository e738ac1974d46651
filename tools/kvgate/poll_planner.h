// The poll schedule: which tags are due, in which order, and which of them
// one read can take together. Pure logic over an explicit clock, so it runs
// in virtual time in tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tag_map.h"

namespace kvgate {

struct PollRequest {
    uint16_t device_code = 0;
    uint32_t first_element = 0;
    uint32_t elements = 0;
    bool bits = false;
    std::vector<size_t> tags;  // in element order
};

// A group of tags that always fall due together and merge into one read:
// the static poll plan that --check prints.
struct PlannedRead {
    PollRequest request;
    uint32_t interval_ms = 0;
};

// The longest a failing tag waits between tries (unless its own interval
// is longer): at a minute, a tag whose every try costs the time-outs of
// its retries takes a small share of the line.
constexpr uint64_t backoff_limit_ms = 60000;

class PollPlanner {
  public:
    PollPlanner(const TagMap& map, const std::vector<uint32_t>& intervals_ms, uint32_t span,
                uint64_t start_ms);

    // The next read to make at `now`: the oldest-due tag, with every other
    // due tag on the same device that joins it without a gap, within the
    // span (a tag that backs off is read alone). Each tag in it is scheduled for its next interval; a tag
    // that missed whole intervals counts them as overruns. False when none is due.
    bool next(uint64_t now_ms, PollRequest& request);

    // When the earliest tag falls due.
    uint64_t next_due_ms() const;

    // Read the tag at the next chance (after a write to it).
    void make_due(size_t tag, uint64_t now_ms);

    // The tag's read failed at `now`: it backs off, its interval doubling
    // with each failure in a row up to backoff_limit_ms (or its own
    // interval, when longer), so that a tag that keeps failing costs the
    // line its time-outs rarely while the rest keep their intervals.
    void failed(size_t tag, uint64_t now_ms);
    // The tag's read succeeded: it polls on its own interval again.
    void succeeded(size_t tag);
    // Ends the tag's back-off and reads it at the next chance.
    void retry_now(size_t tag, uint64_t now_ms);
    // The interval the tag polls at now: its own, or longer while it backs off.
    uint64_t current_interval_ms(size_t tag) const;
    bool backing_off(size_t tag) const { return failures_[tag] > 0; }

    // Whole intervals missed by tags polled late, since the start.
    uint64_t overruns() const { return overruns_; }

    // The time the last full round took: from one moment every tag had
    // been read to the next (0 until two rounds have completed).
    uint64_t cycle_ms() const { return cycle_ms_; }
    // Full rounds completed.
    uint64_t rounds() const { return rounds_; }

    // The reads the tags merge into when each polls on its own interval.
    std::vector<PlannedRead> plan() const;

  private:
    const TagMap& map_;
    std::vector<uint32_t> intervals_;
    uint32_t span_;
    std::vector<uint64_t> due_;
    std::vector<uint32_t> failures_;  // failed reads in a row
    std::vector<bool> read_this_round_;
    size_t unread_this_round_;
    uint64_t round_start_ms_;
    uint64_t cycle_ms_ = 0;
    uint64_t rounds_ = 0;
    uint64_t overruns_ = 0;
};

}  // namespace kvgate
