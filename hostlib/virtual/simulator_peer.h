// The controller simulator at the other end of the virtual line: tests run
// the driver against kv::sim::Simulator (its memory, faults, fixed rate and
// turnaround) in virtual time.
//
// One clock. The simulator keeps none of its own; it runs on the virtual
// host's microseconds, and the peer maps each host call onto it so that no
// byte is seen on either side before the line could have carried it:
//   - A write. The virtual host charges the write's line time and reports
//     the time its last byte has gone out. The simulator counts the line
//     time of the bytes itself, from their start, so the peer hands it the
//     instant the write began: that time less the host's charge
//     (VirtualHost::line_time_us).
//   - A poll. A poll that gets a byte costs the host one byte time: the byte
//     arrives during the poll. So the peer hands out a byte that has fully
//     arrived by the poll's end. Polls that get bytes back to back form a
//     run, which the peer measures on the line's own time, as the simulator
//     does: from the run's start, 10 bits a byte, rounded up. The host
//     rounds each byte down (1041 us at 9600 where the line takes 1041.67),
//     and counted its way a long reply would overtake the line and show an
//     idle poll in its middle; counted the line's way, a host polling
//     without a pause reads a reply in one run at the line's pace. A byte not
//     due yet leaves the poll idle (1 ms on the host's clock).
//   - Delivery. A byte is due when the line hands it over by the
//     simulator's delivery mode (Settings::delivery: byte, a UART's FIFO,
//     a USB adapter's packets). A group handed over at once is still
//     polled a byte time a byte, so the modes change when a reply can
//     first be had, not how fast the host takes it.
//   - A break goes to the simulator at the host's time. A rate change needs
//     no call: every write and poll passes the port's rate, and the
//     simulator loses what travels at a rate it does not listen at.
// Times handed to the simulator never go backwards. A run ends on the
// line's time up to 1 us a byte after the host's clock, so a write that
// follows it at once starts at the run's end on the line; in the same way a
// poll at 9600 that looked ahead one byte time (1042 us) and found only
// bytes sent at another rate (lost) cost the host just 1 ms.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostlib/virtual/virtual_host.h"
#include "sim/simulator.h"

namespace kv::test {

// A change of the host's port rate, as the peer was told of it.
struct PortRateChange {
    uint32_t baud;
    uint64_t time_us;
};

class SimulatorPeer : public Peer {
  public:
    explicit SimulatorPeer(sim::Settings settings = {});
    // The simulator reports its events to this object.
    SimulatorPeer(const SimulatorPeer&) = delete;
    SimulatorPeer& operator=(const SimulatorPeer&) = delete;

    // A fresh simulator with these settings: memory cleared, bracket closed,
    // 9600 (or the fixed rate), and the line record emptied.
    void reset(sim::Settings settings = {});

    // The simulator itself: memory, forced and random faults, statistics,
    // settings (fixed rate, turnaround).
    sim::Simulator& simulator() { return *simulator_; }
    sim::Memory& memory() { return simulator_->memory(); }

    // The line as the simulator saw it, one entry per event:
    //   heard <rate> <text>            a command line, at its CR (text without the CR)
    //   sent <rate> <bytes>            a reply, as it went on the line
    //   sent <rate> <bytes> fault=<kind>   a reply that a fault changed (or dropped)
    //   lost <rate> <bytes>            host bytes at a rate the controller did not listen at
    //   break
    //   rate <rate>                    the controller listens at <rate> from now on
    // <bytes> are written as in the host's transcript (escape_bytes).
    std::vector<std::string> line() const;
    // The same events with their times on the virtual clock.
    const std::vector<sim::Event>& events() const { return events_; }
    const std::vector<PortRateChange>& port_rates() const { return port_rates_; }

    // Peer
    void on_write(const uint8_t* data, uint32_t length, uint32_t baud, uint64_t now_us) override;
    std::optional<uint8_t> next_byte(uint32_t baud, uint64_t now_us) override;
    void on_break(uint64_t now_us) override;
    void on_rate_change(uint32_t baud, uint64_t now_us) override;

  private:
    // `time_us`, or the latest time already passed to the simulator if later.
    uint64_t onward(uint64_t time_us);

    std::unique_ptr<sim::Simulator> simulator_;
    std::vector<sim::Event> events_;
    std::vector<PortRateChange> port_rates_;
    uint64_t latest_us_ = 0;

    // The run of polls that got a byte each, back to back.
    uint64_t run_start_us_ = 0;  // host time at the start of its first poll
    uint64_t run_next_us_ = 0;   // host time at which a poll continues it
    uint32_t run_baud_ = 0;
    uint32_t run_bytes_ = 0;  // 0: no run
};

}  // namespace kv::test
