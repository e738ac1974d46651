// The MQTT sets the soak publishes and the results kvgate gives for them.
// A result names only its tag, so each tag has at most one set waiting.
//
// Every set must get exactly one result, but a broker that restarts loses
// what it holds: a set on its way, or a result kvgate published while the
// soak's client had not subscribed again. A set sent while the whole path
// was up (broker, kvgate's subscription, the soak's) whose result was due
// before the path went down is *strict*: no result, or a second one, is a
// finding. A set the path's going caught on its way is counted apart, by
// the results it got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kvgatesoak {

class SetTracker {
  public:
    // `tags` MQTT tags; a set waits at most `limit_ms` for its result.
    SetTracker(size_t tags, uint64_t limit_ms);

    // Whether a set may go to the tag now: none waits, and the last result
    // came at least a moment ago (a second result would show).
    bool free(size_t tag, uint64_t now_ms) const;
    // A set went out; `ticket` is the memory ledger's.
    void sent(size_t tag, uint64_t ticket, bool path_up, uint64_t now_ms);

    struct Result {
        bool matched = false;  // it answers a set that waited for it
        uint64_t ticket = 0;   // that set's ledger ticket
    };
    // A result came for the tag.
    Result result(size_t tag, bool ok, uint64_t now_ms);
    // The path went down: the sets on their way are no longer strict.
    void path_down();
    // Sets whose time is up: their tickets, for the ledger (no result:
    // unsure).
    std::vector<uint64_t> expire(uint64_t now_ms);
    size_t waiting() const;

    struct Figures {
        uint64_t sent = 0, strict = 0;
        uint64_t results_ok = 0, results_error = 0;
        uint64_t strict_missing = 0;     // a strict set without a result in time: a finding
        uint64_t strict_repeated = 0;    // a second result for a strict set: a finding
        uint64_t caught_unanswered = 0;  // sets the path's going caught, by the results they got
        uint64_t caught_answered = 0;
        uint64_t caught_repeated = 0;
        uint64_t stray = 0;       // results for a tag with no set waiting, nor answered lately
        uint64_t slowest_ms = 0;  // the longest wait for a result
    };
    Figures figures() const;

  private:
    // After a result, a tag stays quiet this long, so that a second result
    // for the same set is seen as one.
    static constexpr uint64_t quiet_ms = 150;
    struct Waiting {
        bool active = false;
        bool strict = false;
        uint64_t ticket = 0;
        uint64_t sent_ms = 0;
        uint32_t results = 0;
        uint64_t last_result_ms = 0;
        bool answered = false;  // the last set got its result: later ones are repeats
        bool last_strict = false;
    };
    void close(Waiting& w);

    mutable std::mutex mutex_;
    std::vector<Waiting> tags_;
    uint64_t limit_ms_;
    Figures figures_;
};

}  // namespace kvgatesoak
