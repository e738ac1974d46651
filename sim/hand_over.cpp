/*
 * Turns the arrival times of reply bytes into hand-over times, keeping a queue of groups that each
 * hold a byte count and one due time. Arrivals join or start the back group, taking drains the
 * front one and a cut shrinks the back. The bytes themselves stay with the caller, which has to
 * report each take and cut so that the counts match its own queue.
 */
#include "sim/hand_over.h"

#include "sim/line_rates.h"

namespace kv::sim {

uint32_t HandOver::capacity() const {
    return delivery_.kind == DeliveryKind::Byte || delivery_.size == 0 ? 1 : delivery_.size;
}

uint64_t HandOver::open_due(const Group& group, uint64_t last_us, uint32_t baud) const {
    if (delivery_.kind == DeliveryKind::Usb) return group.first_us + uint64_t{delivery_.latency_ms} * 1000;
    return last_us + line_time_us(baud, FifoIdleCharacters);
}

void HandOver::arrived(uint64_t arrival_us, uint32_t baud) {
    if (!groups_.empty() && groups_.back().open && arrival_us <= groups_.back().due_us) {
        Group& group = groups_.back();
        ++group.count;
        group.open = group.count < capacity();
        // With fifo:2 at 9600 a byte arriving at 1042 is due at 5209; a second at 2084 fills the
        // group and pulls its due time forward to 2084.
        group.due_us = group.open ? open_due(group, arrival_us, baud) : arrival_us;
        return;
    }
    Group group{1, arrival_us, arrival_us, 1 < capacity()};
    if (group.open) group.due_us = open_due(group, arrival_us, baud);
    groups_.push_back(group);
}

void HandOver::taken() {
    if (groups_.empty()) return;
    if (--groups_.front().count == 0) groups_.pop_front();
}

void HandOver::cut(size_t count, uint64_t last_arrival_us, uint32_t last_baud) {
    while (count > 0 && !groups_.empty()) {
        Group& group = groups_.back();
        // A cut may span groups: of counts 3 and 2, cutting 4 drops the 2 and leaves 1 of the 3.
        if (group.count <= count) {
            count -= group.count;
            groups_.pop_back();
            continue;
        }
        // What is left of the group waits as an open group would, for
        // bytes that will never come.
        group.count -= count;
        count = 0;
        group.open = true;
        group.due_us = open_due(group, last_arrival_us, last_baud);
    }
}

}  // namespace kv::sim
