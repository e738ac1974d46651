// When the host's end of the line hands each arrived reply byte over to
// the host, by the delivery mode (sim/delivery.h). Bytes are grouped as
// they arrive: a group is handed over whole, at one time.
//
//   byte        every byte is a group of its own, handed over as it arrives;
//   fifo:N      a group takes the bytes that arrive while it holds fewer
//               than N and the line has not been idle for 4 character
//               times since its last byte; it is handed over when its Nth
//               byte arrives, else 4 character times after its last;
//   usb:SIZE:MS a group takes the bytes that arrive while it holds fewer
//               than SIZE, up to MS ms after its first; it is handed over
//               when its SIZEth byte arrives, else MS ms after its first.
//
// A byte that arrives exactly at a group's hand-over time still joins it.
// The schedule is final for every group whose time has come: bytes that
// arrive later than that start a group of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "sim/delivery.h"

namespace kv::sim {

class HandOver {
  public:
    static constexpr uint64_t Never = UINT64_MAX;

    explicit HandOver(Delivery delivery = {}) : delivery_(delivery) {}

    // The next byte has fully arrived at `arrival_us`, sent at `baud`.
    // Bytes arrive in order, at times that never go backwards.
    void arrived(uint64_t arrival_us, uint32_t baud);
    // When the first byte not yet taken is handed over; Never when none.
    uint64_t next_us() const { return groups_.empty() ? Never : groups_.front().due_us; }
    // When the last byte not yet taken is handed over; Never when none.
    uint64_t last_us() const { return groups_.empty() ? Never : groups_.back().due_us; }
    // The first byte has been taken (it had been handed over).
    void taken();
    // The last `count` bytes never arrive after all (a break cut them off);
    // the byte now last arrived at `last_arrival_us` at `last_baud`.
    void cut(size_t count, uint64_t last_arrival_us, uint32_t last_baud);
    void clear() { groups_.clear(); }

    const Delivery& delivery() const { return delivery_; }

  private:
    struct Group {
        size_t count;
        uint64_t first_us;
        uint64_t due_us;
        bool open;  // later bytes may still join
    };

    // The bytes a group holds at most.
    uint32_t capacity() const;
    // The hand-over time of an open group whose last byte arrived at
    // `last_us` at `baud`.
    uint64_t open_due(const Group& group, uint64_t last_us, uint32_t baud) const;

    Delivery delivery_;
    std::deque<Group> groups_;
};

}  // namespace kv::sim
