// Checking one complete data reply and decoding it into the caller's
// buffer, side by side.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "benches/common/request_mix.h"
#include "devices/device_table.h"
#include "operations/read_reply_decoder.h"

namespace kv::bench {
namespace {

void decode_reply(benchmark::State& state, const char* request_name) {
    const MixRequest& entry = *find_request(request_name);
    const std::string reply = canned_read_reply(entry);
    const DeviceRow& row = *find_device(entry.device_code);
    uint8_t data[512] = {};
    IoRequest request{};
    request.data_type = entry.data_type;
    request.count = entry.count;
    request.data = data;
    for (auto _ : state) {
        ReadDecoding decoding = start_read_decoding(row, request, 0);
        expect_read_command(decoding, entry.reply_items, true);
        decode_read_reply(&decoding, reply.data(), static_cast<uint16_t>(reply.size()));
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.counters["items"] = entry.reply_items;
    state.counters["time_per_item"] = benchmark::Counter(
        entry.reply_items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The item check that runs before every decode.
void check_reply(benchmark::State& state, const char* request_name) {
    const MixRequest& entry = *find_request(request_name);
    const std::string reply = canned_read_reply(entry);
    const DeviceRow& row = *find_device(entry.device_code);
    uint8_t data[512] = {};
    IoRequest request{};
    request.data_type = entry.data_type;
    request.count = entry.count;
    request.data = data;
    ReadDecoding decoding = start_read_decoding(row, request, 0);
    expect_read_command(decoding, entry.reply_items, true);
    if (!check_read_reply(&decoding, reply.data(), static_cast<uint16_t>(reply.size()))) {
        state.SkipWithError("the canned reply fails the check");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            check_read_reply(&decoding, reply.data(), static_cast<uint16_t>(reply.size())));
        benchmark::ClobberMemory();
    }
    state.counters["items"] = entry.reply_items;
    state.counters["time_per_item"] = benchmark::Counter(
        entry.reply_items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(check_reply, dm_48_words, "read_dm_48_words");
BENCHMARK_CAPTURE(check_reply, t_48_timers, "read_t_48_timers");
BENCHMARK_CAPTURE(check_reply, r_64_bits, "read_r_64_bits");
BENCHMARK_CAPTURE(decode_reply, dm_48_words, "read_dm_48_words");
BENCHMARK_CAPTURE(decode_reply, t_48_timers, "read_t_48_timers");
BENCHMARK_CAPTURE(decode_reply, r_64_bits, "read_r_64_bits");

}  // namespace
}  // namespace kv::bench
