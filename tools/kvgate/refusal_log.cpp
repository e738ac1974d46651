/*
 * Decides whether a refused connection gets a log line now or is only counted. An address's entry
 * holds when it was last said and how many refusals followed, and its next line reports that count
 * and resets it. While the table stays full, new addresses share a single entry.
 */
#include "refusal_log.h"

namespace kvgate {

namespace {

std::string line(const std::string& who, const std::string& why, uint64_t unsaid) {
    return "Modbus client " + who + " refused: " + why +
           (unsaid == 0 ? std::string()
                        : " (and " + std::to_string(unsaid) + " more refusal(s) since it was last said)");
}

}  // namespace

void RefusalLog::forget_old(uint64_t now_ms) {
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        // An address said more than a minute ago with nothing since says
        // nothing new: it may go.
        entry = now_ms - entry->second.said_ms >= period_ms && entry->second.unsaid == 0
                    ? entries_.erase(entry)
                    : std::next(entry);
    }
}

std::optional<std::string> RefusalLog::refused(const std::string& address, const std::string& why,
                                               uint64_t now_ms) {
    auto found = entries_.find(address);
    if (found == entries_.end()) {
        // Old entries are swept only when a new address finds the table full; those with an
        // unreported count stay, so that it is not lost.
        if (entries_.size() >= most_addresses) {
            forget_old(now_ms);
        }
        if (entries_.size() >= most_addresses) {
            const bool say = others_.said_ms == 0 || now_ms - others_.said_ms >= period_ms;
            if (!say) {
                ++others_.unsaid;
                return std::nullopt;
            }
            const uint64_t unsaid = others_.unsaid;
            others_ = Entry{now_ms, 0};
            return line(address + " (one of many addresses)", why, unsaid);
        }
        entries_[address] = Entry{now_ms, 0};
        return line(address, why, 0);
    }
    Entry& entry = found->second;
    // For an address said at 5000, refusals at 20000 and 64999 are only counted; one at 65000 is
    // said, with 2 more.
    if (now_ms - entry.said_ms < period_ms) {
        ++entry.unsaid;
        return std::nullopt;
    }
    const uint64_t unsaid = entry.unsaid;
    entry = Entry{now_ms, 0};
    return line(address, why, unsaid);
}

}  // namespace kvgate
