/*
 * Sends random reads and writes through the driver's exports and compares what comes back with
 * shadows of the memory written so far. run() repeats one_request(), which picks one of six
 * operations; each chooses a range, describes it and passes its bytes through call(). A write then
 * updates its shadow according to the result, while a successful read goes to check_read(), which
 * compares every element and classifies the mismatches. call() also fills trace_ through the
 * file-wide active_trace, and check_read() needs those records before the next call clears them.
 */
#include "traffic.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "client/packet_trace.h"
#include "vexon/kv1000_codes.h"
#include "vexon/kv1000_io_arg.h"

namespace kvsoak {
namespace {

// Device codes and data types of the driver's requests.
constexpr uint16_t DeviceDM = 0, DeviceEM = 3, DevicePT = 9, DeviceMRBit = 129;
constexpr uint8_t TypeBit = KV1000_DATA_TYPE_BIT, TypeWord = KV1000_DATA_TYPE_WORD,
                  TypeDouble = KV1000_DATA_TYPE_DOUBLE_WORD;
// Items per read command, as the driver chunks them.
constexpr uint32_t WordLimit = 48, RelayLimit = 64;

constexpr size_t GuardBytes = 32;
constexpr uint8_t Guard = 0xA5;
// Differs from StatusUnset, so a failure that leaves the tag unwritten fails the check in call().
constexpr uint8_t RequestTag = 0x5A;
constexpr uint8_t StatusUnset = 0xEE;

// The trace record list of the call in progress: the driver calls the
// callback synchronously, on this thread, one request at a time.
kvclient::TraceLog* active_trace = nullptr;

// Records arriving outside call() are dropped, as active_trace is null then.
void record_trace(PacketTrace* trace) {
    if (active_trace != nullptr && trace != nullptr) active_trace->push_back(kvclient::copy_trace(*trace));
}

// The steady clock keeps the time limit and elapsed_ms unaffected by changes to the system's time
// of day.
uint64_t milliseconds_now() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Compares the io_arg and data pointers as addresses, so a redirected pointer counts as a change
// even if it leads to equal bytes.
bool same_request(const IoRequest& a, const IoRequest& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_arg(const IoArg& a, const IoArg& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// The driver, counters and stop flag are held by reference and must outlive this object. The
// settings are copied, and their seed fixes the sequence of random choices.
Traffic::Traffic(const kvclient::DriverApi& driver, uint32_t port, const TrafficSettings& settings,
                 Counters& counters, const std::atomic<bool>& stop)
    : driver_(driver),
      port_(port),
      settings_(settings),
      counters_(counters),
      stop_(stop),
      random_(settings.seed) {}

bool Traffic::install_trace() {
    return kvclient::install_packet_trace(driver_, &record_trace);
}

// The stop flag and limits are looked at between requests only, so a request in progress is
// finished first. The request limit is compared with the shared counter, which is not reset here,
// while the time limit starts anew with each call.
void Traffic::run() {
    const uint64_t start = milliseconds_now();
    while (!stop_.load()) {
        if (settings_.requests != 0 && counters_.requests >= settings_.requests) break;
        if (settings_.seconds != 0 && milliseconds_now() - start >= settings_.seconds * 1000) break;
        one_request();
        counters_.elapsed_ms = milliseconds_now() - start;
        // Advances once per finished request, after the figures are updated; the supervisor takes
        // a lack of progress for a hang.
        counters_.progress.fetch_add(1);
    }
}

void Traffic::one_request() {
    // Reads are as frequent as writes, so that damage has values to show on.
    uint32_t pick = random_.below(100);
    // Drawn even when the pick is for timers or relays and leaves it unused. Drawing it
    // conditionally would change the requests that a given seed produces.
    const bool dm = random_.below(2) == 0;
    if (pick < 20)
        write_words(dm ? DeviceDM : DeviceEM, dm ? dm_ : em_);
    else if (pick < 40)
        read_words(dm ? DeviceDM : DeviceEM, dm ? dm_ : em_);
    else if (pick < 52)
        write_timer_sets();
    else if (pick < 64)
        read_timer_sets();
    else if (pick < 82)
        force_relay();
    else
        read_relays();
}

// Gives 1 to `most`, which must be at least 1. One is likelier than a quarter, since the other
// branch can give it too: with 16, 1/4 + 3/4 * 1/16 = 19/64.
uint32_t Traffic::count_up_to(uint32_t most) {
    // A single element a quarter of the time: the one-item command forms.
    return random_.below(4) == 0 ? 1 : 1 + random_.below(most);
}

// Called before the driver is, so that a crash or a hang leaves the text of the request that
// caused it. The number is one ahead of the counter because call() counts a request only after the
// driver returns.
void Traffic::describe(const char* what, uint32_t first, uint32_t count) {
    std::snprintf(counters_.current, sizeof counters_.current, "request %llu: %s from %u, %u element(s)",
                  static_cast<unsigned long long>(counters_.requests + 1), what, first, count);
}

// `data` goes in and out: its size fixes the buffer the driver gets, so it must match `count` and
// the data type, which is not checked here. The middle of the buffer is copied back even after a
// failed call, so callers must look at `ok` before using what a read returned.
Traffic::Call Traffic::call(Operation op, uint16_t device, uint32_t address, uint16_t bit, uint8_t data_type,
                            uint16_t count, std::vector<uint8_t>& data) {
    // The caller's bytes sit between guards; the driver may touch only them.
    std::vector<uint8_t> buffer(GuardBytes + data.size() + GuardBytes, Guard);
    std::copy(data.begin(), data.end(), buffer.begin() + GuardBytes);

    IoArg arg{};
    arg.tag = RequestTag;
    arg.device_code = device;
    kv1000_set_io_arg_address(&arg, address);
    arg.bit = bit;
    IoRequest request{};
    request.io_arg = &arg;
    request.data_type = data_type;
    request.count = count;
    request.data = buffer.data() + GuardBytes;
    request.timeout_ms = settings_.timeout_ms;
    request.retry_limit = settings_.retries;
    // Taken once all fields are set, as the reference for the check that the driver left the
    // request alone.
    const IoArg arg_before = arg;
    const IoRequest request_before = request;
    StatusReply status{StatusUnset, StatusUnset};

    trace_.clear();
    // Set only around the driver call; trace_ itself keeps its records afterwards for
    // accepted_replies().
    active_trace = &trace_;
    int32_t done = 0;
    switch (op) {
        case Operation::ReadWords:
        case Operation::ReadTimerSets:
        case Operation::ReadRelays:
            done = driver_.read_command(port_, &request, &status);
            break;
        case Operation::WriteWords:
        case Operation::WriteTimerSets:
            done = driver_.write_command(port_, &request, &status);
            break;
        case Operation::ForceRelay:
            done = driver_.force_command(port_, &request, &status);
            break;
    }
    active_trace = nullptr;

    const bool read =
        op == Operation::ReadWords || op == Operation::ReadTimerSets || op == Operation::ReadRelays;
    bool sound = same_request(request, request_before) && same_arg(arg, arg_before);
    // Walks both guards at once, from the outer ends inwards. With 4 data bytes the buffer has 68:
    // i = 31 looks at bytes 31 and 36, just beside the data at 32 to 35.
    for (size_t i = 0; i < GuardBytes; ++i)
        sound = sound && buffer[i] == Guard && buffer[buffer.size() - 1 - i] == Guard;
    // A write must leave the caller's values as they were; a read is exempt because it fills them.
    if (!read) sound = sound && std::equal(data.begin(), data.end(), buffer.begin() + GuardBytes);
    // The status is written on failure only, and then with the request's tag.
    if (done == 1) sound = sound && status.code == StatusUnset && status.tag == StatusUnset;
    if (done != 1) sound = sound && status.tag == RequestTag;
    // Counts at most one per request, however many of the checks failed.
    if (!sound) ++counters_.guard_overruns;

    std::copy(buffer.begin() + GuardBytes, buffer.end() - GuardBytes, data.begin());
    ++counters_.requests;
    ++counters_.by_operation[static_cast<uint32_t>(op)];
    Call result{done == 1, status.code};
    if (result.ok) {
        ++counters_.succeeded;
    } else {
        ++counters_.failed;
        ++counters_.failed_by_operation[static_cast<uint32_t>(op)];
        // A failure that left the code unwritten is counted under StatusUnset.
        ++counters_.failures_by_status[status.code];
    }
    return result;
}

std::vector<std::string> Traffic::accepted_replies() const {
    // One accepted data reply per command, in command order: a command sent
    // again (its cycle retried) repeats its text, and its last accepted
    // reply is the one whose values the buffer holds.
    std::vector<std::string> replies;
    std::string last_sent;
    for (const kvclient::TraceEntry& r : trace_) {
        // Skipping other records before the comparison keeps a retried cycle together: A accepted,
        // B failed, A accepted, B accepted gives the second reply to A and then the one to B.
        if (r.operation != KV1000_OPERATION_READ || r.result != KV1000_RECEIVE_COMPLETE ||
            r.sent.compare(0, 2, "RD") != 0)
            continue;
        if (!replies.empty() && r.sent == last_sent)
            replies.back() = r.reply;
        else
            replies.push_back(r.reply);
        last_sent = r.sent;
    }
    return replies;
}

// Values are compared whether or not the trace is usable; the reply texts serve only to check
// separators and to explain a mismatch. Element i of the request is shadow element first + i.
template <typename Value>
void Traffic::check_read(Shadow& shadow, uint32_t first, uint32_t count, uint32_t limit,
                         const ItemLayout& layout, Value value) {
    const std::vector<std::string> replies = accepted_replies();
    // Rounded up: 56 words at 48 per command make 103 / 48 = 2 commands, the second with 8 items.
    const uint32_t commands = (count + limit - 1) / limit;
    // With any other number of replies, items cannot be matched to texts, so separators go
    // unchecked and classify() gets an empty field.
    const bool texts = replies.size() == commands;
    if (texts)
        for (uint32_t c = 0; c < commands; ++c)
            if (!separators_intact(replies[c], layout, std::min(limit, count - c * limit)))
                ++counters_.corruptions[static_cast<uint32_t>(Corruption::BadSeparator)];

    // Gathered before any element is checked, so these are the values expected before this read.
    std::vector<uint32_t> others;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v;
        if (shadow.known(first + i, &v)) others.push_back(v);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t expected;
        // The known value and the candidates are fetched before check(), so that they describe the
        // shadow as it was before it was given the value read.
        const bool was_known = shadow.known(first + i, &expected);
        const std::vector<uint32_t> candidates = shadow.candidates(first + i);
        const uint32_t got = value(i);
        const Shadow::Check check = shadow.check(first + i, got);
        if (was_known) ++counters_.elements_checked;
        if (check == Shadow::Check::Resynced) ++counters_.elements_resynced;
        if (check != Shadow::Check::Mismatch) continue;

        std::string_view field;
        if (texts) {
            // Item 50 at 48 per command is item 2 of the second reply.
            const std::string& reply = replies[i / limit];
            field = item_field(reply, layout, i % limit);
            // A relay digit other than 0 or 1 spills into the next bits of
            // its byte: the damaged item is the cause of those too.
            if (layout.relay)
                for (uint32_t k = (i % limit) & ~7u; k <= i % limit; ++k) {
                    std::string_view f = item_field(reply, layout, k);
                    if (!f.empty() && f[0] != '0' && f[0] != '1') {
                        field = f;
                        break;
                    }
                }
        }
        // This element's own candidates are left out, so that only values belonging to other
        // elements alone can be matched with the value read.
        std::vector<uint32_t> rest;
        for (uint32_t o : others)
            if (std::find(candidates.begin(), candidates.end(), o) == candidates.end()) rest.push_back(o);
        ++counters_.corruptions[static_cast<uint32_t>(classify(field, got, candidates, rest, layout))];
    }
}

void Traffic::write_words(uint16_t device, Shadow& shadow) {
    // Up to two commands of eight values: a chunk boundary, without making
    // writes the bulk of the soak's time.
    const uint32_t count = count_up_to(16);
    // The last start still fits the range: 16 elements start at 1984 at most and end at 1999.
    const uint32_t first = random_.below(WordElements - count + 1);
    describe(device == DeviceDM ? "write DM" : "write EM", first, count);
    std::vector<uint8_t> data(count * 2);
    std::vector<uint32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The edges of the range now and then, else anything.
        uint32_t kind = random_.below(16);
        values[i] = kind == 0 ? 0 : kind == 1 ? 65535 : random_.below(65536);
        // Low byte first: 4660 (0x1234) is stored as 0x34, 0x12.
        data[2 * i] = static_cast<uint8_t>(values[i]);
        data[2 * i + 1] = static_cast<uint8_t>(values[i] >> 8);
    }
    Call result = call(Operation::WriteWords, device, first, 0, TypeWord, static_cast<uint16_t>(count), data);
    // A failed write may still have reached the controller, in whole or in part, so its values are
    // noted as possible rather than certain.
    for (uint32_t i = 0; i < count; ++i)
        result.ok ? shadow.written(first + i, values[i]) : shadow.maybe_written(first + i, values[i]);
}

void Traffic::read_words(uint16_t device, Shadow& shadow) {
    // Up to two commands (48 items each): a chunk boundary.
    const uint32_t count = count_up_to(56);
    const uint32_t first = random_.below(WordElements - count + 1);
    describe(device == DeviceDM ? "read DM" : "read EM", first, count);
    std::vector<uint8_t> data(count * 2, 0);
    // A failed read proves nothing about the memory: it is neither compared nor allowed to touch
    // the shadow.
    if (!call(Operation::ReadWords, device, first, 0, TypeWord, static_cast<uint16_t>(count), data).ok)
        return;
    check_read(shadow, first, count, WordLimit, WordItem,
               [&](uint32_t i) { return static_cast<uint32_t>(data[2 * i] | data[2 * i + 1] << 8); });
}

void Traffic::write_timer_sets() {
    const uint32_t count = count_up_to(8);
    const uint32_t first = random_.below(TimerElements - count + 1);
    describe("write T set values", first, count);
    std::vector<uint8_t> data(count * 4);
    std::vector<uint32_t> values(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kind = random_.below(16);
        values[i] = kind == 0 ? 0 : kind == 1 ? 4294967295u : static_cast<uint32_t>(random_.next());
        // Four bytes per value, lowest first; read_timer_sets() puts them together in the same
        // order.
        for (uint32_t b = 0; b < 4; ++b) data[4 * i + b] = static_cast<uint8_t>(values[i] >> (8 * b));
    }
    Call result =
        call(Operation::WriteTimerSets, DevicePT, first, 0, TypeDouble, static_cast<uint16_t>(count), data);
    for (uint32_t i = 0; i < count; ++i)
        result.ok ? timer_sets_.written(first + i, values[i])
                  : timer_sets_.maybe_written(first + i, values[i]);
}

void Traffic::read_timer_sets() {
    const uint32_t count = count_up_to(8);
    const uint32_t first = random_.below(TimerElements - count + 1);
    describe("read T set values", first, count);
    std::vector<uint8_t> data(count * 4, 0);
    if (!call(Operation::ReadTimerSets, DevicePT, first, 0, TypeDouble, static_cast<uint16_t>(count), data)
             .ok)
        return;
    // Eight values at most stay within one command. Each byte is widened to 32 unsigned bits
    // before its shift, as a top byte of 128 or more would not fit a signed int.
    check_read(timer_sets_, first, count, WordLimit, TimerSetItem, [&](uint32_t i) {
        return static_cast<uint32_t>(data[4 * i]) | static_cast<uint32_t>(data[4 * i + 1]) << 8 |
               static_cast<uint32_t>(data[4 * i + 2]) << 16 | static_cast<uint32_t>(data[4 * i + 3]) << 24;
    });
}

void Traffic::force_relay() {
    // A flat index over all channels, 16 relays each, which is also the shadow's index. Relay 37
    // is channel 2, bit 5, and is described as 205; the last, 1023, as 6315.
    const uint32_t relay = random_.below(RelayChannels * 16);
    const uint8_t value = static_cast<uint8_t>(random_.below(2));
    describe(value ? "set MR" : "reset MR", (relay / 16) * 100 + relay % 16, 1);
    std::vector<uint8_t> data{value};
    Call result = call(Operation::ForceRelay, DeviceMRBit, relay / 16, static_cast<uint16_t>(relay % 16),
                       TypeBit, 1, data);
    result.ok ? relays_.written(relay, value) : relays_.maybe_written(relay, value);
}

void Traffic::read_relays() {
    // Five channels are 80 relays, more than the 64 of one command, so the larger reads cross a
    // chunk boundary.
    const uint32_t words = count_up_to(5);
    const uint32_t channel = random_.below(RelayChannels - words + 1);
    describe("read MR channels", channel, words);
    std::vector<uint8_t> data(words * 2, 0);
    if (!call(Operation::ReadRelays, DeviceMRBit, channel, 0, TypeWord, static_cast<uint16_t>(words), data)
             .ok)
        return;
    // From here on the unit is the relay, not the channel: channel 3 starts at shadow element 48.
    // Relay i is bit i % 8 of byte i / 8, so relay 21 is bit 5 of byte 2.
    check_read(relays_, channel * 16, words * 16, RelayLimit, RelayItem,
               [&](uint32_t i) { return static_cast<uint32_t>(data[i / 8] >> (i % 8) & 1u); });
}

}  // namespace kvsoak
