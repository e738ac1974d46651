// The simulator on its line: host bytes at chosen rates, breaks, time and
// polls for reply bytes, all from the input, with random faults on or off
// and any delivery mode.
// What must hold:
//   - every command line the simulator hears is answered exactly as its
//     command layer answers that line (a second controller, fed the same
//     lines, is the reference); a reply without a fault goes on the line
//     unchanged;
//   - a line longer than the limit is answered "E1" and not carried out;
//   - no reply starts before its command's CR has arrived plus the
//     turnaround, and the host never gets a byte before it is handed over;
//   - the statistics count what the events showed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/error_replies.h"
#include "sim/simulator.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using kv::sim::Event;
using kv::sim::EventKind;

constexpr uint32_t Rates[] = {9600, 19200, 38400, 57600, 115200, 600, 4800};

struct Reference {
    kv::sim::Controller controller;
    uint32_t turnaround_us = 0;
    uint64_t received = 0;
    uint64_t sent = 0;
    uint64_t last_received_us = 0;
    bool overflowed = false;  // the last line heard was cut at the limit

    void on_event(const Event& event) {
        switch (event.kind) {
            case EventKind::Received:
                ++received;
                last_received_us = event.time_us;
                overflowed = event.text.size() >= kv::sim::Simulator::MaxLine;
                heard_ = event.text;
                break;
            case EventKind::Sent: {
                ++sent;
                FUZZ_CHECK(sent == received);
                FUZZ_CHECK(event.time_us >= last_received_us + turnaround_us);
                if (event.fault.kind == kv::sim::FaultKind::Error) {
                    break;  // the command was refused, not carried out
                }
                if (overflowed) {
                    FUZZ_CHECK(event.intended == kv::sim::error_reply(kv::sim::ErrorDigit::Command));
                } else {
                    FUZZ_CHECK(event.intended == controller.execute(heard_).text);
                }
                if (event.fault.kind == kv::sim::FaultKind::None) {
                    FUZZ_CHECK(event.text == event.intended);
                }
                break;
            }
            case EventKind::Break:
                controller.close_bracket();
                break;
            default:
                break;
        }
    }

  private:
    std::string heard_;  // the line of the reply to come (Received comes before its Sent)
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::fuzz::FuzzInput input(data, size);
    kv::sim::Settings settings;
    settings.fixed_rate = input.flag() ? input.pick(Rates) : 0;
    settings.turnaround_us = input.u16();
    if (input.flag()) {
        settings.faults.per_million = input.u32() % 1'000'001u;
        settings.faults.seed = input.u32();
        settings.faults.delay_us = input.u16();
    }
    // How the host's end hands the reply bytes over: byte by byte, a FIFO
    // or USB packets, of any size and latency.
    if (input.flag()) {
        settings.delivery.kind = static_cast<kv::sim::DeliveryKind>(input.byte() % 3);
        settings.delivery.size = 1 + input.byte() % 64;
        settings.delivery.latency_ms = 1 + input.byte() % 20;
    }
    kv::sim::Simulator simulator(settings);
    Reference reference;
    reference.turnaround_us = settings.turnaround_us;
    simulator.set_event_sink([&reference](const Event& event) { reference.on_event(event); });

    uint64_t now_us = 0;
    while (!input.empty()) {
        now_us += input.u16();
        switch (input.byte() % 5) {
            case 0:
            case 1: {
                // Mostly at the rate the simulator listens at.
                const uint32_t rate = input.flag() ? simulator.rate(now_us) : input.pick(Rates);
                const std::string bytes = input.text(48);
                simulator.on_host_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), rate,
                                        now_us);
                break;
            }
            case 2:
                simulator.on_break(now_us);
                break;
            case 3: {
                const uint32_t rate = input.flag() ? simulator.rate(now_us) : input.pick(Rates);
                uint8_t out[64];
                const size_t capacity = input.byte() % (sizeof out + 1);
                const size_t taken = simulator.take_bytes(rate, now_us, out, capacity);
                FUZZ_CHECK(taken <= capacity);
                break;
            }
            default: {
                const uint64_t due = simulator.next_due_us();
                uint8_t byte = 0;
                const bool got = simulator.next_byte(simulator.rate(now_us), now_us, &byte);
                if (got) {
                    FUZZ_CHECK(due <= now_us);
                }
                if (due > now_us) {
                    FUZZ_CHECK(!got);
                }
                break;
            }
        }
    }
    // A long line at the end, to reach the limit now and then.
    if (size > 0 && data[0] == 0xFF) {
        const std::string line(kv::sim::Simulator::MaxLine + 1, 'W');
        const uint32_t rate = simulator.rate(now_us);
        simulator.on_host_bytes(reinterpret_cast<const uint8_t*>(line.data()), line.size(), rate, now_us);
        simulator.on_host_bytes(reinterpret_cast<const uint8_t*>("\r"), 1, rate, now_us);
        uint8_t out[8];
        simulator.take_bytes(rate, now_us + 10'000'000, out, sizeof out);
    }
    // Let every line still on its way arrive and be answered.
    uint8_t rest[64];
    simulator.take_bytes(simulator.rate(now_us), now_us + 100'000'000, rest, sizeof rest);
    const kv::sim::Stats& stats = simulator.stats();
    FUZZ_CHECK(stats.commands == reference.received);
    FUZZ_CHECK(stats.replies == reference.sent);
    return 0;
}
