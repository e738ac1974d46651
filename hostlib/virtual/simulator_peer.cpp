/*
 * Joins the simulator to the virtual host: writes, polls and breaks are passed on with their times
 * converted, and the events that come back are recorded for the tests to read. Those times go
 * through onward, which holds the latest one used. next_byte also remembers the current run of
 * successful polls, because the end of a poll depends on how many bytes the run has already
 * brought.
 */
#include "hostlib/virtual/simulator_peer.h"

#include <algorithm>
#include <utility>

#include "sim/line_rates.h"

namespace kv::test {
namespace {

std::string render(const sim::Event& event) {
    const std::string rate = std::to_string(event.baud);
    switch (event.kind) {
        case sim::EventKind::Received:
            return "heard " + rate + " " + escape_bytes(event.text);
        case sim::EventKind::Sent: {
            std::string text = "sent " + rate + " " + escape_bytes(event.text);
            if (event.fault.kind != sim::FaultKind::None) {
                text += std::string(" fault=") + sim::fault_name(event.fault.kind);
            }
            return text;
        }
        case sim::EventKind::Lost:
            return "lost " + rate + " " + escape_bytes(event.text);
        case sim::EventKind::Break:
            return "break";
        case sim::EventKind::RateChanged:
            return "rate " + rate;
    }
    return "?";
}

}  // namespace

SimulatorPeer::SimulatorPeer(sim::Settings settings) {
    reset(std::move(settings));
}

void SimulatorPeer::reset(sim::Settings settings) {
    simulator_ = std::make_unique<sim::Simulator>(std::move(settings));
    simulator_->set_event_sink([this](const sim::Event& event) { events_.push_back(event); });
    events_.clear();
    port_rates_.clear();
    latest_us_ = 0;
    // Zero alone ends the run: next_byte sets the other run fields afresh before it uses them.
    run_bytes_ = 0;
}

std::vector<std::string> SimulatorPeer::line() const {
    std::vector<std::string> entries;
    entries.reserve(events_.size());
    for (const sim::Event& event : events_) {
        entries.push_back(render(event));
    }
    return entries;
}

uint64_t SimulatorPeer::onward(uint64_t time_us) {
    latest_us_ = std::max(latest_us_, time_us);
    return latest_us_;
}

void SimulatorPeer::on_write(const uint8_t* data, uint32_t length, uint32_t baud, uint64_t now_us) {
    const uint64_t charged = VirtualHost::line_time_us(baud, length);
    // Three bytes at 9600 are charged 3123 us, so a write reported at 5000 began at 1877. The
    // floor at 0 keeps the unsigned subtraction from wrapping.
    const uint64_t began = now_us >= charged ? now_us - charged : 0;
    simulator_->on_host_bytes(data, length, baud, onward(began));
}

std::optional<uint8_t> SimulatorPeer::next_byte(uint32_t baud, uint64_t now_us) {
    if (baud == 0) {
        return std::nullopt;
    }
    if (run_bytes_ == 0 || now_us != run_next_us_ || baud != run_baud_) {
        run_start_us_ = now_us;
        run_baud_ = baud;
        run_bytes_ = 0;
    }
    // For a run begun at 0 at 9600, the second poll ends at 2084 us (2083.33 rounded up), where
    // the host's own count would give 2082.
    const uint64_t poll_end = run_start_us_ + sim::line_time_us(baud, run_bytes_ + 1);
    // Nothing due by then: an idle poll, and the simulator's clock stays
    // where it was (the host's idle poll may end before poll_end).
    uint8_t byte = 0;
    if (simulator_->next_due_us() > poll_end || !simulator_->next_byte(baud, onward(poll_end), &byte)) {
        run_bytes_ = 0;
        return std::nullopt;
    }
    ++run_bytes_;
    // The host adds this same charge after a poll that got a byte, so the next poll continues the
    // run only if nothing else took time in between.
    run_next_us_ = now_us + VirtualHost::line_time_us(baud, 1);
    return byte;
}

void SimulatorPeer::on_break(uint64_t now_us) {
    simulator_->on_break(onward(now_us));
}

void SimulatorPeer::on_rate_change(uint32_t baud, uint64_t now_us) {
    port_rates_.push_back(PortRateChange{baud, now_us});
}

}  // namespace kv::test
