// Whole requests in real time: the driver and libPelkor on a pseudo-
// terminal served by kv-sim, which paces the line at the rate the host set
// (10 bits a byte, 1 ms turnaround) and hands the reply bytes over by its
// delivery mode (--deliver: a byte at a time, a UART's FIFO, a USB
// adapter's packets). The benchmark's time is wall time (UseRealTime); the
// counters give the process's CPU time beside it, so the share of a
// request the driver and the host library spend on the CPU shows, and
// kv-sim's schedule for the request (line_schedule.h), so the wall time can
// be held against what the line allows. The first request (link set-up,
// break, speed change) runs before the timing.
//
//   kv_sim_request/<request>/<delivery>/baud:<rate>
//   kv_sim_bare_read/read_dm_48_words/<delivery>/baud:115200   the same
//       bracket by a host of no cost (bare_client.h): the floor
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "benches/common/request_mix.h"
#include "benches/hostlib_linux/bare_client.h"
#include "benches/hostlib_linux/cpu_clock.h"
#include "benches/hostlib_linux/kv_sim_process.h"
#include "benches/hostlib_linux/line_schedule.h"
#include "link/link_state.h"

namespace kv::bench {
namespace {

constexpr const char* Requests[] = {"read_dm_48_words", "write_dm_8_words"};
constexpr const char* Deliveries[] = {"byte", "fifo:14", "usb:62:16", "usb:62:1"};

// The texts of one request, as the packet trace shows them.
std::vector<std::string>* sent_texts = nullptr;

void record_sent(PacketTrace* trace) {
    if (sent_texts != nullptr) sent_texts->emplace_back(trace->sent_text, trace->sent_length);
}

void kv_sim_request(benchmark::State& state, const char* name, const char* delivery) {
    const auto baud = static_cast<uint32_t>(state.range(0));
    sim::Delivery mode;
    std::string error;
    if (!sim::parse_delivery(delivery, &mode, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    KvSimProcess simulator(KV_SIM_PROGRAM, baud, delivery);
    if (!simulator.opened()) {
        state.SkipWithError(simulator.error().c_str());
        return;
    }
    reset_link_state_for_tests();
    PreparedRequest request(*find_request(name));
    if (request.run(simulator.handle()) != 1) {
        state.SkipWithError("the first request failed");
        return;
    }
    // One steady request with the trace on, for the texts it sends.
    std::vector<std::string> texts;
    sent_texts = &texts;
    link_state.trace_callback = &record_sent;
    const int32_t traced = request.run(simulator.handle());
    link_state.trace_callback = nullptr;
    sent_texts = nullptr;
    if (traced != 1) {
        state.SkipWithError("a request failed");
        return;
    }
    const double schedule_ms = static_cast<double>(line_schedule_us(texts, baud, mode)) / 1000.0;

    ClockTotals totals;
    for (auto _ : state) {
        const ClockReading start = read_clocks();
        const int32_t result = request.run(simulator.handle());
        totals.add(start, read_clocks());
        if (result != 1) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    const auto requests = static_cast<double>(state.iterations());
    const double wall_ms = static_cast<double>(totals.wall_ns) / 1e6 / requests;
    state.counters["wall_ms"] = wall_ms;
    state.counters["cpu_ms"] = static_cast<double>(totals.cpu_ns) / 1e6 / requests;
    state.counters["cpu_percent"] =
        100.0 * static_cast<double>(totals.cpu_ns) / static_cast<double>(totals.wall_ns);
    state.counters["sleeps"] = static_cast<double>(totals.voluntary_switches) / requests;
    state.counters["schedule_ms"] = schedule_ms;
    state.counters["wall_per_schedule"] = wall_ms / schedule_ms;
}

// The floor: the 48-word read's bracket made by BareClient on the same
// kv-sim, with the same schedule beside it.
void kv_sim_bare_read(benchmark::State& state, const char* delivery) {
    const auto baud = static_cast<uint32_t>(state.range(0));
    sim::Delivery mode;
    std::string error;
    sim::parse_delivery(delivery, &mode, &error);
    KvSimProcess simulator(KV_SIM_PROGRAM, baud, delivery, false);
    if (!simulator.started()) {
        state.SkipWithError(simulator.error().c_str());
        return;
    }
    BareClient client(simulator.path());
    const std::string digit = baud == 19200 ? "1" : baud == 38400 ? "2" : baud == 57600 ? "3" : "4";
    const bool up = !client.opened() || baud == 9600 ||
                    (client.exchange("CR\r\n", 4) && client.exchange("SP " + digit + "\r\n", 4) &&
                     client.set_rate(baud) && client.exchange("CQ\r\n", 4));
    if (!client.opened() || !up) {
        state.SkipWithError("the bare client could not set up the line");
        return;
    }
    const std::vector<std::string> texts = {"CR\r\n", "RDS DM00100 48\r\n", "CQ\r\n"};
    const size_t reply_lengths[] = {4, 48 * 6 + 1, 4};
    const double schedule_ms = static_cast<double>(line_schedule_us(texts, baud, mode)) / 1000.0;
    ClockTotals totals;
    for (auto _ : state) {
        const ClockReading start = read_clocks();
        bool ok = true;
        for (size_t i = 0; i < texts.size(); ++i) ok = ok && client.exchange(texts[i], reply_lengths[i]);
        totals.add(start, read_clocks());
        if (!ok) {
            state.SkipWithError("an exchange failed");
            return;
        }
    }
    const auto requests = static_cast<double>(state.iterations());
    const double wall_ms = static_cast<double>(totals.wall_ns) / 1e6 / requests;
    state.counters["wall_ms"] = wall_ms;
    state.counters["cpu_ms"] = static_cast<double>(totals.cpu_ns) / 1e6 / requests;
    state.counters["schedule_ms"] = schedule_ms;
    state.counters["wall_per_schedule"] = wall_ms / schedule_ms;
}

const bool registered = [] {
    for (const char* name : Requests)
        for (const char* delivery : Deliveries)
            benchmark::RegisterBenchmark(
                ("kv_sim_request/" + std::string(name) + "/" + delivery).c_str(),
                [name, delivery](benchmark::State& state) { kv_sim_request(state, name, delivery); })
                ->ArgName("baud")
                ->Arg(9600)
                ->Arg(115200)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    for (const char* delivery : Deliveries)
        benchmark::RegisterBenchmark(
            ("kv_sim_bare_read/read_dm_48_words/" + std::string(delivery)).c_str(),
            [delivery](benchmark::State& state) { kv_sim_bare_read(state, delivery); })
            ->ArgName("baud")
            ->Arg(115200)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace kv::bench
