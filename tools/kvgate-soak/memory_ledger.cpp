#include "memory_ledger.h"

namespace kvgatesoak {

namespace {

constexpr size_t mismatches_kept = 10;
constexpr size_t history_kept = 12;

}  // namespace

MemoryLedger::MemoryLedger(const std::vector<uint32_t>& initial)
    : shadow_(initial.size()), history_(initial.size()) {
    for (size_t element = 0; element < initial.size(); ++element) {
        shadow_.written(element, initial[element]);
    }
}

void MemoryLedger::note(size_t element, const std::string& event) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    std::deque<std::string>& events = history_[element];
    events.push_back(std::to_string(ms.count()) + " ms " + event);
    if (events.size() > history_kept) events.pop_front();
}

void MemoryLedger::note_outcome(uint64_t ticket, const Write& write, const char* outcome) {
    for (size_t element : write.elements) note(element, "#" + std::to_string(ticket) + " " + outcome);
}

uint64_t MemoryLedger::begin(const std::vector<size_t>& elements, const std::vector<uint32_t>& values,
                             const std::string& who) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t ticket = next_ticket_++;
    for (size_t i = 0; i < elements.size(); ++i) {
        note(elements[i], "#" + std::to_string(ticket) + " " + who + " asks " + std::to_string(values[i]));
    }
    waiting_[ticket] = Write{elements, values};
    return ticket;
}

MemoryLedger::Write MemoryLedger::take(uint64_t ticket) {
    const auto found = waiting_.find(ticket);
    if (found == waiting_.end()) return {};
    Write write = std::move(found->second);
    waiting_.erase(found);
    return write;
}

void MemoryLedger::acknowledged(uint64_t ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Write write = take(ticket);
    note_outcome(ticket, write, "acknowledged");
    for (size_t i = 0; i < write.elements.size(); ++i) shadow_.written(write.elements[i], write.values[i]);
}

void MemoryLedger::unsure(uint64_t ticket, const char* why) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Write write = take(ticket);
    note_outcome(ticket, write, why);
    for (size_t i = 0; i < write.elements.size(); ++i)
        shadow_.maybe_written(write.elements[i], write.values[i]);
}

void MemoryLedger::refused(uint64_t ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    note_outcome(ticket, take(ticket), "refused");
}

MemoryLedger::Settled MemoryLedger::settle(const std::function<bool(size_t, uint32_t*)>& held,
                                           const std::function<std::string(size_t)>& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A write still waiting for its outcome may have been carried out.
    possible_waiting();
    Settled settled;
    for (size_t element = 0; element < shadow_.size(); ++element) {
        uint32_t value = 0;
        if (!held(element, &value)) continue;
        ++settled.elements;
        uint32_t known = 0;
        const bool was_known = shadow_.known(element, &known);
        switch (shadow_.check(element, value)) {
            case kvsoak::Shadow::Check::Match:
                ++settled.matched;
                break;
            case kvsoak::Shadow::Check::Resynced:
                ++settled.resolved;
                break;
            case kvsoak::Shadow::Check::Mismatch: {
                ++settled.mismatched;
                if (settled.mismatches.size() < mismatches_kept) {
                    std::string possible;
                    if (was_known) {
                        possible = std::to_string(known);
                    } else {
                        for (uint32_t candidate : shadow_.candidates(element)) {
                            possible += (possible.empty() ? "" : " or ") + std::to_string(candidate);
                        }
                    }
                    std::string history;
                    for (const std::string& event : history_[element]) history += "; " + event;
                    settled.mismatches.push_back(name(element) + " holds " + std::to_string(value) +
                                                 ", the writes say " + possible + " (lately" + history + ")");
                }
                shadow_.written(element, value);  // go on from what the controller holds
                break;
            }
        }
        note(element, "memory holds " + std::to_string(value));
    }
    // ... or may yet be, on the controller as it is now.
    possible_waiting();
    return settled;
}

void MemoryLedger::possible_waiting() {
    for (const auto& entry : waiting_) {
        for (size_t i = 0; i < entry.second.elements.size(); ++i) {
            shadow_.maybe_written(entry.second.elements[i], entry.second.values[i]);
        }
    }
}

size_t MemoryLedger::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

}  // namespace kvgatesoak
