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

// A canned reply of the request mix, and the caller's request it answers.
struct CannedRead {
    explicit CannedRead(const char* request_name)
        : entry(*find_request(request_name)),
          reply(canned_read_reply(entry)),
          row(*find_device(entry.device_code)) {
        request.data_type = entry.data_type;
        request.count = entry.count;
        request.data = data;
    }
    CannedRead(const CannedRead&) = delete;
    CannedRead& operator=(const CannedRead&) = delete;

    // The decoding of the request's one read command.
    ReadDecoding start() const {
        ReadDecoding decoding = start_read_decoding(row, request, 0);
        expect_read_command(decoding, entry.reply_items, true);
        return decoding;
    }
    // The items per iteration, and the time each took.
    void count_items(benchmark::State& state) const {
        state.counters["items"] = entry.reply_items;
        state.counters["time_per_item"] = benchmark::Counter(
            entry.reply_items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    const MixRequest& entry;
    const std::string reply;
    const DeviceRow& row;
    uint8_t data[512] = {};
    IoRequest request{};
};

void decode_reply(benchmark::State& state, const char* request_name) {
    CannedRead read(request_name);
    for (auto _ : state) {
        ReadDecoding decoding = read.start();
        decode_read_reply(&decoding, read.reply.data(), static_cast<uint16_t>(read.reply.size()));
        benchmark::DoNotOptimize(read.data);
        benchmark::ClobberMemory();
    }
    read.count_items(state);
}

// The item check that runs before every decode.
void check_reply(benchmark::State& state, const char* request_name) {
    CannedRead read(request_name);
    const ReadDecoding decoding = read.start();
    if (!check_read_reply(&decoding, read.reply.data(), static_cast<uint16_t>(read.reply.size()))) {
        state.SkipWithError("the canned reply fails the check");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            check_read_reply(&decoding, read.reply.data(), static_cast<uint16_t>(read.reply.size())));
        benchmark::ClobberMemory();
    }
    read.count_items(state);
}

BENCHMARK_CAPTURE(check_reply, dm_48_words, "read_dm_48_words");
BENCHMARK_CAPTURE(check_reply, t_48_timers, "read_t_48_timers");
BENCHMARK_CAPTURE(check_reply, r_64_bits, "read_r_64_bits");
BENCHMARK_CAPTURE(decode_reply, dm_48_words, "read_dm_48_words");
BENCHMARK_CAPTURE(decode_reply, t_48_timers, "read_t_48_timers");
BENCHMARK_CAPTURE(decode_reply, r_64_bits, "read_r_64_bits");

}  // namespace
}  // namespace kv::bench
