/*
 * Plays the controller's end of a serial line in simulated time: the caller passes in the current
 * time with each call, and nothing here reads a clock. Host bytes are given arrival times,
 * gathered into a line and answered at CR; the reply passes through the fault planner and is
 * queued byte by byte with its arrival times. The reply queue and hand_over_ describe the same
 * bytes and must change together. A speed change waits in pending_rate_ until settle finds its
 * time has come.
 */
#include "sim/simulator.h"

#include <algorithm>

#include "sim/error_replies.h"
#include "sim/line_rates.h"

namespace kv::sim {

// The parameter is moved from, so the later initialisers read settings_ instead; this relies on
// settings_ being declared ahead of them.
Simulator::Simulator(Settings settings)
    : settings_(std::move(settings)),
      faults_(settings_.faults),
      rate_(settings_.fixed_rate != 0 ? settings_.fixed_rate : DefaultRate),
      hand_over_(settings_.delivery) {
    controller_.set_absent(settings_.absent);
}

// Answers for a time at which settle has not run yet, without changing state or sending an event;
// answer_line needs this for a reply that starts in the future.
uint32_t Simulator::rate(uint64_t now_us) const {
    return pending_rate_ != 0 && now_us >= pending_at_us_ ? pending_rate_ : rate_;
}

// Applies a speed change whose "OK" has gone out by `t`.
void Simulator::settle(uint64_t t) {
    if (pending_rate_ == 0 || t < pending_at_us_) return;
    rate_ = pending_rate_;
    pending_rate_ = 0;
    Event e;
    e.kind = EventKind::RateChanged;
    // The event bears the time the change took effect, which may lie well before the call that
    // noticed it.
    e.time_us = pending_at_us_;
    e.baud = rate_;
    emit(std::move(e));
}

void Simulator::emit(Event event) {
    if (sink_) sink_(event);
}

// A run of lost bytes is gathered into one event, stamped with the arrival of its first byte. An
// empty run gives no event.
void Simulator::report_lost(std::string* lost, uint32_t host_baud, uint64_t time_us) {
    if (lost->empty()) return;
    Event e;
    e.kind = EventKind::Lost;
    e.time_us = time_us;
    e.baud = host_baud;
    e.text = std::move(*lost);
    lost->clear();
    emit(std::move(e));
}

void Simulator::on_host_bytes(const uint8_t* data, size_t size, uint32_t host_baud, uint64_t now_us) {
    settle(now_us);
    uint64_t start = std::max(now_us, rx_free_us_);
    std::string lost;
    uint64_t lost_since = 0;
    for (size_t k = 0; k < size; ++k) {
        // Each arrival is computed from the start of the block, so rounding does not add up: at
        // 9600 the third byte ends at 3125, not at 3 times 1042.
        uint64_t arrival = start + line_time_us(host_baud, k + 1);
        // The rate can change in the middle of a block, so it is settled again for each byte
        // before the comparison.
        settle(arrival);
        if (host_baud != rate_) {
            if (lost.empty()) lost_since = arrival;
            lost.push_back(static_cast<char>(data[k]));
            ++stats_.lost_input_bytes;
        } else {
            report_lost(&lost, host_baud, lost_since);
            take_byte(data[k], host_baud, arrival);
        }
    }
    report_lost(&lost, host_baud, lost_since);
    if (size > 0) rx_free_us_ = start + line_time_us(host_baud, size);
}

void Simulator::take_byte(uint8_t byte, uint32_t host_baud, uint64_t arrival_us) {
    // A command ends at CR; an LF right after it is the line end's second
    // half and is ignored. An LF anywhere else belongs to the line.
    if (after_cr_) {
        after_cr_ = false;
        if (byte == '\n') return;
    }
    if (byte == '\r') {
        after_cr_ = true;
        answer_line(host_baud, arrival_us);
        line_.clear();
        line_overflow_ = false;
        return;
    }
    // Further bytes are dropped until the CR, which then gets an error reply instead of having a
    // shortened command carried out.
    if (line_.size() >= MaxLine) {
        line_overflow_ = true;
        return;
    }
    line_.push_back(static_cast<char>(byte));
}

void Simulator::answer_line(uint32_t host_baud, uint64_t arrival_us) {
    ++stats_.commands;
    Event received;
    received.kind = EventKind::Received;
    received.time_us = arrival_us;
    received.baud = host_baud;
    received.text = line_;
    emit(std::move(received));

    // The fault is chosen first: an injected error reply stands for a
    // controller that refused the command, so the command is not carried out.
    // The log shows what an injected error reply stands in place of.
    Fault fault = faults_.next();
    Answer answer;
    std::string intended;
    if (line_overflow_) {
        answer.text = error_reply(ErrorDigit::Command);
        intended = answer.text;
    } else if (fault.kind == FaultKind::Error) {
        intended = controller_.preview(line_).text;
    } else {
        answer = controller_.execute(line_);
        intended = answer.text;
    }
    if (fault.kind == FaultKind::Error) answer = Answer{error_reply(fault.error_digit), 0};
    std::string bytes = faults_.apply(fault, answer.text);

    uint64_t ready = arrival_us + settings_.turnaround_us;
    if (fault.kind == FaultKind::Delay) ready += faults_.settings().delay_us;
    // A reply cannot start while an earlier one is still going out. Its rate is taken at this
    // start, so a speed change due by then already applies to it.
    uint64_t start = std::max(ready, tx_free_us_);
    uint32_t reply_rate = rate(start);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint64_t arrival = start + line_time_us(reply_rate, i + 1);
        queue_.push_back({static_cast<uint8_t>(bytes[i]), reply_rate, arrival});
        hand_over_.arrived(arrival, reply_rate);
    }
    // A dropped reply has no bytes and takes no line time, which leaves the line free from start
    // on.
    tx_free_us_ = start + line_time_us(reply_rate, bytes.size());

    ++stats_.replies;
    ++stats_.faults[static_cast<uint32_t>(fault.kind)];
    Event sent;
    sent.kind = EventKind::Sent;
    sent.time_us = start;
    sent.baud = reply_rate;
    sent.text = bytes;
    sent.intended = intended;
    sent.fault = fault;
    emit(std::move(sent));

    // The controller changes its rate once the acknowledgement is out,
    // even if the line lost it on the way.
    if (answer.new_rate != 0 && settings_.fixed_rate == 0) {
        if (pending_rate_ != 0) rate_ = pending_rate_;
        pending_rate_ = answer.new_rate;
        pending_at_us_ = tx_free_us_;
    }
}

void Simulator::on_break(uint64_t now_us) {
    settle(now_us);
    size_t cut = 0;
    // Here due_us is the time of arrival on the line, not of hand-over: bytes that had arrived by
    // the break stay queued even if the host has not been handed them yet.
    for (; !queue_.empty() && queue_.back().due_us > now_us; ++cut) queue_.pop_back();
    if (queue_.empty())
        hand_over_.clear();
    else
        hand_over_.cut(cut, queue_.back().due_us, queue_.back().rate);
    tx_free_us_ = std::max(now_us, queue_.empty() ? now_us : queue_.back().due_us);
    rx_free_us_ = std::max(rx_free_us_, now_us);
    // A change whose time had come was already applied by settle above; one still waiting is
    // cancelled by the break.
    pending_rate_ = 0;
    line_.clear();
    line_overflow_ = false;
    after_cr_ = false;
    controller_.close_bracket();
    ++stats_.breaks;

    uint32_t after = settings_.fixed_rate != 0 ? settings_.fixed_rate : DefaultRate;
    Event e;
    e.kind = EventKind::Break;
    e.time_us = now_us;
    e.baud = after;
    emit(std::move(e));
    if (after != rate_) {
        rate_ = after;
        Event changed;
        changed.kind = EventKind::RateChanged;
        changed.time_us = now_us;
        changed.baud = rate_;
        emit(std::move(changed));
    }
}

bool Simulator::next_byte(uint32_t host_baud, uint64_t now_us, uint8_t* out) {
    settle(now_us);
    // A byte sent at another rate than the host listens at is used up and counted as lost, and the
    // search goes on with the next one. Both queues drop their front together.
    while (!queue_.empty() && hand_over_.next_us() <= now_us) {
        QueuedByte q = queue_.front();
        queue_.pop_front();
        hand_over_.taken();
        if (q.rate == host_baud) {
            *out = q.byte;
            return true;
        }
        ++stats_.lost_output_bytes;
    }
    return false;
}

size_t Simulator::take_bytes(uint32_t host_baud, uint64_t now_us, uint8_t* out, size_t capacity) {
    size_t n = 0;
    while (n < capacity && next_byte(host_baud, now_us, &out[n])) ++n;
    return n;
}

// Bytes at a rate the host does not listen at count here too, so a call to next_byte at this time
// may still return false.
uint64_t Simulator::next_due_us() const {
    return hand_over_.next_us();
}

}  // namespace kv::sim
