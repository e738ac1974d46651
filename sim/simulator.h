// The simulated controller on its serial line, driven with explicit time
// in microseconds by its front end (a virtual-time test peer, a real-time
// port in a host library, the kv-sim program).
//
// Line rules:
//   - The controller listens and answers at one rate. Host bytes sent at
//     any other rate are lost, and reply bytes reach a host only if it
//     listens at the rate they were sent at.
//   - A byte takes 10 bits of line time at its rate. Host bytes arrive one
//     after the other from the time they are handed in; a reply starts
//     `turnaround_us` after the arrival of its command's CR (or when the
//     previous reply has gone), and each byte is handed out only once it
//     has fully arrived.
//   - The host's end of the line hands arrived bytes over to the host by
//     its delivery mode (sim/delivery.h, sim/hand_over.h): at once, or in
//     groups as a UART's FIFO or a USB adapter's packets do.
//   - An accepted "SP n" switches the listening rate once its "OK\r\n"
//     has gone out.
//   - A break discards the partial command and the reply bytes not yet
//     due, closes the bracket and sets the rate back to 9600 -- unless a
//     fixed rate is set, which the controller keeps through a break.
//
// Not thread-safe: a front end serialises its calls and passes times that
// never go backwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/delivery.h"
#include "sim/device_text.h"
#include "sim/events.h"
#include "sim/faults.h"
#include "sim/hand_over.h"

namespace kv::sim {

struct Settings {
    uint32_t fixed_rate = 0;        // 0: follows "SP" and breaks; else listens at this rate only
    uint32_t turnaround_us = 1000;  // end of a command's CR to the start of its reply
    FaultSettings faults;
    Delivery delivery;  // how the host's end hands reply bytes over
    // Numbers this controller does not have, though the device has them on
    // others: a model with less memory. A command that takes one in gets E0.
    std::vector<AbsentRange> absent;
};

struct Stats {
    uint64_t commands = 0;                 // command lines received
    uint64_t replies = 0;                  // replies sent (dropped ones included)
    uint64_t faults[FaultKindCount] = {};  // replies by the fault applied (index FaultKind)
    uint64_t lost_input_bytes = 0;         // host bytes at the wrong rate
    uint64_t lost_output_bytes = 0;        // reply bytes the host was not listening at the rate of
    uint64_t breaks = 0;
};

class Simulator {
  public:
    static constexpr uint64_t Never = UINT64_MAX;
    // A longer command line is answered "E1" at its CR.
    static constexpr size_t MaxLine = 16384;

    explicit Simulator(Settings settings = {});

    // The host sends `size` bytes at `host_baud`, starting at `now_us` (or
    // when its previous bytes have arrived, if later).
    void on_host_bytes(const uint8_t* data, size_t size, uint32_t host_baud, uint64_t now_us);
    // The host sends a break.
    void on_break(uint64_t now_us);

    // The next reply byte, if it has been handed over to the host by
    // `now_us`: true and the byte in *out. Bytes that are due but were sent at a rate other
    // than `host_baud` are lost on the way (they are consumed, not handed
    // out).
    bool next_byte(uint32_t host_baud, uint64_t now_us, uint8_t* out);
    // Every byte due by `now_us`, as next_byte would hand them out, into
    // out[0..capacity); returns how many were stored.
    size_t take_bytes(uint32_t host_baud, uint64_t now_us, uint8_t* out, size_t capacity);
    // When the next queued reply byte is handed over to the host, or Never
    // if none is queued.
    uint64_t next_due_us() const;
    // When the last queued reply byte is handed over, or Never.
    uint64_t last_due_us() const { return hand_over_.last_us(); }

    // The rate the controller listens at, at `now_us`.
    uint32_t rate(uint64_t now_us) const;
    bool bracket_open() const { return controller_.bracket_open(); }

    Memory& memory() { return controller_.memory(); }
    const Memory& memory() const { return controller_.memory(); }
    Controller& controller() { return controller_; }

    // The next `replies` replies get `fault`, ahead of random faults.
    void force_faults(Fault fault, uint32_t replies = 1) { faults_.force(fault, replies); }
    FaultPlanner& faults() { return faults_; }

    void set_event_sink(EventSink sink) { sink_ = std::move(sink); }
    const Stats& stats() const { return stats_; }
    const Settings& settings() const { return settings_; }
    void set_turnaround_us(uint32_t us) { settings_.turnaround_us = us; }

  private:
    struct QueuedByte {
        uint8_t byte;
        uint32_t rate;
        uint64_t due_us;  // when it has fully arrived at the host's end
    };

    void settle(uint64_t t);
    void take_byte(uint8_t byte, uint32_t host_baud, uint64_t arrival_us);
    void answer_line(uint32_t host_baud, uint64_t arrival_us);
    void emit(Event event);
    void report_lost(std::string* lost, uint32_t host_baud, uint64_t time_us);

    Settings settings_;
    Controller controller_;
    FaultPlanner faults_;
    EventSink sink_;
    Stats stats_;

    uint32_t rate_;
    uint32_t pending_rate_ = 0;  // after "SP n": the rate from pending_at_us_ on
    uint64_t pending_at_us_ = 0;

    std::string line_;
    bool line_overflow_ = false;
    bool after_cr_ = false;
    uint64_t rx_free_us_ = 0;  // when the host's last byte has arrived
    uint64_t tx_free_us_ = 0;  // when the controller's last queued byte is out
    std::deque<QueuedByte> queue_;
    HandOver hand_over_;  // when the bytes of queue_ reach the host
};

}  // namespace kv::sim
