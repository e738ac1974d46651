/*
 * Acts as the host side of a serial line on which time passes only through the calls made. A call
 * logs itself, is checked against the faults set for its number where it can have any, and then
 * deals with the peer and moves the clock. Two configurations are kept apart: the configured one,
 * which is reported to the driver, and the port's, whose rate prices the bytes and is passed to
 * the peer. read_data takes its cases in a fixed order: close notice, poll limit, silence, read
 * fault, ordinary poll.
 */
#include "hostlib/virtual/virtual_host.h"

#include <cstdio>
#include <cstdlib>

namespace kv::test {
namespace {

constexpr uint64_t IdlePollUs = 1000;
constexpr uint64_t BitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr uint64_t DefaultPollLimit = 10'000'000;

constexpr CommConfig default_config() {
    CommConfig config{};
    config.field0 = 8;
    config.field1 = 'E';
    config.baud_rate = 9600;
    config.field3 = 1;
    return config;
}

// Returns a copy of the fault, if there is one. find is used because operator[] would add an entry
// for every call asked about.
template <typename Map>
auto fault_at(Map& faults, uint32_t call) {
    auto found = faults.find(call);
    std::optional<typename Map::mapped_type> fault;
    if (found != faults.end()) {
        fault = found->second;
    }
    return fault;
}

}  // namespace

VirtualHost& virtual_host() {
    static VirtualHost host;
    return host;
}

void VirtualHost::reset() {
    now_us_ = 0;
    clock_reads_ = 0;
    configured_ = default_config();
    port_ = configured_;
    peer_ = nullptr;
    // Covers the silence as well; the close notice and the poll limit are not faults and are reset
    // separately.
    clear_faults();
    close_at_poll_ = 0;
    close_notice_ = nullptr;
    poll_limit_ = DefaultPollLimit;
    get_config_calls_ = 0;
    set_config_calls_ = 0;
    write_calls_ = 0;
    polls_ = 0;
    log_.clear();
}

void VirtualHost::clear_faults() {
    get_config_faults_.clear();
    set_config_faults_.clear();
    write_faults_.clear();
    read_faults_.clear();
    silence_from_poll_ = 0;
    silenced_ = false;
}

// The clock holds 64-bit microseconds, so only the millisecond reading wraps: set to 4294967295,
// it reads 0 after one idle poll.
void VirtualHost::set_time_ms(uint32_t ms) {
    now_us_ = static_cast<uint64_t>(ms) * 1000;
}

void VirtualHost::set_configured_rate(uint32_t baud) {
    configured_.baud_rate = baud;
    port_.baud_rate = baud;
}

void VirtualHost::set_configured(const CommConfig& config) {
    configured_ = config;
    port_ = config;
}

void VirtualHost::fail_write(uint32_t nth, int32_t result, uint32_t written) {
    write_faults_[nth] = WriteFault{result, written};
}

// Shares its map with fail_write, so the later of the two calls for the same nth wins.
void VirtualHost::report_written(uint32_t nth, uint32_t written) {
    write_faults_[nth] = WriteFault{0, written};
}

void VirtualHost::fail_read(uint32_t nth, int32_t result, bool with_byte) {
    read_faults_[nth] = ReadFault{result, with_byte};
}

// Divides before multiplying: 10000000 / 9600 is 1041, so three bytes cost 3123 us, just as three
// single polls do, where multiplying first would give 3125. Rate 0 is charged 1 ms a byte, which
// also avoids dividing by zero.
uint64_t VirtualHost::line_time_us(uint32_t baud, uint64_t bytes) {
    if (baud == 0) {
        return IdlePollUs * bytes;
    }
    return BitsPerByte * 1'000'000 / baud * bytes;
}

uint64_t VirtualHost::byte_time_us() const {
    return line_time_us(port_.baud_rate, 1);
}

// The reference points into log_ and holds only until the next entry is added or the log is
// cleared, so callers fill it in first. The time is taken here, before the call charges its cost.
LogEntry& VirtualHost::add(Call call, uint32_t port) {
    LogEntry entry{};
    entry.call = call;
    entry.port = port;
    entry.time_us = now_us_;
    log_.push_back(entry);
    return log_.back();
}

int32_t VirtualHost::get_config(uint32_t port, CommConfig* config) {
    LogEntry& entry = add(Call::GetConfig, port);
    // The count goes up before the lookup, so numbering starts at 1 and failed calls count too. On
    // a fault the caller's record is left untouched.
    if (auto fault = fault_at(get_config_faults_, ++get_config_calls_)) {
        entry.result = *fault;
        return *fault;
    }
    // Always the configured record: the driver's own rate changes are not
    // the port's configuration.
    *config = configured_;
    entry.rate = configured_.baud_rate;
    return 0;
}

int32_t VirtualHost::set_config(uint32_t port, const CommConfig* config) {
    LogEntry& entry = add(Call::SetConfig, port);
    entry.rate = config->baud_rate;
    // A failed call leaves the port at its old rate, and the peer hears nothing of it.
    if (auto fault = fault_at(set_config_faults_, ++set_config_calls_)) {
        entry.result = *fault;
        return *fault;
    }
    port_ = *config;
    if (peer_ != nullptr) {
        peer_->on_rate_change(port_.baud_rate, now_us_);
    }
    return 0;
}

void VirtualHost::send_break(uint32_t port) {
    add(Call::Break, port);
    if (peer_ != nullptr) {
        peer_->on_break(now_us_);
    }
}

int32_t VirtualHost::write_data(uint32_t port, const void* data, uint32_t length, uint32_t* written,
                                uint32_t timeout_ms) {
    LogEntry& entry = add(Call::Write, port);
    const auto* bytes = static_cast<const uint8_t*>(data);
    entry.rate = port_.baud_rate;
    entry.argument = timeout_ms;
    entry.bytes.assign(reinterpret_cast<const char*>(bytes), length);
    entry.count = length;
    const std::optional<WriteFault> fault = fault_at(write_faults_, ++write_calls_);
    if (fault) {
        entry.result = fault->result;
        entry.count = fault->written;
    }
    *written = entry.count;
    // A failed write ends here, before it can lift the silence, cost time or reach the peer.
    if (entry.result != 0) {
        return entry.result;
    }
    silenced_ = false;
    // Uses length, not the reported count: a fault that only misreports the count still sends
    // every byte. The clock moves first because the peer expects the time at which the last byte
    // has gone out.
    now_us_ += byte_time_us() * length;
    if (peer_ != nullptr) {
        peer_->on_write(bytes, length, port_.baud_rate, now_us_);
    }
    return 0;
}

void VirtualHost::log_poll(uint32_t port, uint32_t size, std::optional<uint8_t> byte) {
    const Call call = byte ? Call::Read : Call::Idle;
    // A poll joins the last entry only if kind, port, size and rate all agree. Three empty polls
    // followed by a byte thus give an idle entry with count 3 and a new read entry.
    if (log_.empty() || log_.back().call != call || log_.back().port != port ||
        log_.back().argument != size || log_.back().rate != port_.baud_rate) {
        LogEntry& entry = add(call, port);
        entry.argument = size;
        entry.rate = port_.baud_rate;
    }
    LogEntry& run = log_.back();
    ++run.count;
    if (byte) {
        run.bytes.push_back(static_cast<char>(*byte));
    }
}

int32_t VirtualHost::read_data(uint32_t port, void* data, uint32_t size, uint32_t* received) {
    ++polls_;
    // polls_ is at least 1 here, so a setting of 0 never fires. The notice is logged before it is
    // called, and the poll then goes on as usual.
    if (polls_ == close_at_poll_ && close_notice_ != nullptr) {
        add(Call::CloseNotice, port);
        close_notice_();
    }
    // Equality makes this fire on one poll only, leaving the driver the polls after it to wind up
    // the request.
    if (polls_ == poll_limit_) {
        add(Call::Runaway, port);
        if (close_notice_ == nullptr) {
            std::fprintf(stderr,
                         "virtual host: %llu polls without an end, and no close notice to stop them\n",
                         static_cast<unsigned long long>(polls_));
            std::abort();
        }
        close_notice_();
    }
    *received = 0;
    // Also equality: a later write clears silenced_, and a >= test would silence the line again on
    // the very next poll.
    if (silence_from_poll_ != 0 && polls_ == silence_from_poll_) {
        silenced_ = true;
    }
    if (silenced_) {
        std::optional<uint8_t> lost;
        if (peer_ != nullptr && size > 0) {
            // The byte is still taken from the peer, so it is gone for good and does not turn up
            // once the line is alive again.
            lost = peer_->next_byte(port_.baud_rate, now_us_);
        }
        if (lost) {
            if (log_.empty() || log_.back().call != Call::Lost) {
                LogEntry& entry = add(Call::Lost, port);
                entry.argument = size;
                entry.rate = port_.baud_rate;
            }
            ++log_.back().count;
            log_.back().bytes.push_back(static_cast<char>(*lost));
            now_us_ += byte_time_us();
        } else {
            log_poll(port, size, std::nullopt);
            now_us_ += IdlePollUs;
        }
        return 0;
    }
    // Reached only when the line is not silenced, so a fault numbered for a silenced poll has no
    // effect.
    const std::optional<ReadFault> fault = fault_at(read_faults_, static_cast<uint32_t>(polls_));
    if (fault) {
        LogEntry& entry = add(Call::ReadError, port);
        entry.result = fault->result;
        entry.argument = size;
        entry.rate = port_.baud_rate;
        std::optional<uint8_t> byte;
        if (fault->with_byte && peer_ != nullptr) {
            byte = peer_->next_byte(port_.baud_rate, now_us_);
        }
        if (byte) {
            *static_cast<uint8_t*>(data) = *byte;
            *received = 1;
            entry.bytes.push_back(static_cast<char>(*byte));
            now_us_ += byte_time_us();
        } else {
            now_us_ += IdlePollUs;
        }
        return fault->result;
    }
    std::optional<uint8_t> byte;
    // A poll with size 0 has no room for a byte, so the peer is not asked and keeps it.
    if (peer_ != nullptr && size > 0) {
        byte = peer_->next_byte(port_.baud_rate, now_us_);
    }
    // Logged before the clock moves, so that a new run carries the time its first poll began.
    log_poll(port, size, byte);
    if (byte) {
        *static_cast<uint8_t*>(data) = *byte;
        *received = 1;
        now_us_ += byte_time_us();
    } else {
        now_us_ += IdlePollUs;
    }
    return 0;
}

// Only records the call: bytes the peer has pending still arrive afterwards.
int32_t VirtualHost::flush(uint32_t port, int32_t selector) {
    LogEntry& entry = add(Call::Flush, port);
    entry.count = static_cast<uint32_t>(selector);
    return 0;
}

uint32_t VirtualHost::time_stamp() {
    ++clock_reads_;
    return now_ms();
}

void VirtualHost::sleep(uint32_t milliseconds) {
    LogEntry& entry = add(Call::Sleep, 0);
    entry.count = milliseconds;
    // Widened before multiplying, since anything above 4294967 ms would overflow 32 bits as
    // microseconds.
    now_us_ += static_cast<uint64_t>(milliseconds) * 1000;
}

}  // namespace kv::test
