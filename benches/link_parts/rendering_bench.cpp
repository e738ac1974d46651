// The command texts: one device field (the snprintf behind every command)
// and a whole write command with eight values, each into a buffer of the
// send buffer's size.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "devices/device_code.h"
#include "devices/device_table.h"
#include "devices/render_device_field.h"
#include "link/link_state.h"
#include "operations/write_command_text.h"
#include "operations/write_data_reader.h"

namespace kv::bench {
namespace {

struct FieldCase {
    DeviceCode device;
    FieldColumn column;
    uint32_t address;
    uint16_t bit;
    uint32_t items;
};

void render_field(benchmark::State& state, FieldCase field) {
    char out[SendBufferSize];
    for (auto _ : state) {
        const int length = render_device_field(out, sizeof out, code_of(field.device), field.column,
                                               field.address, field.bit, field.items);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
        if (length <= 0) {
            state.SkipWithError("the field did not render");
            return;
        }
    }
}

// " DM00100"
BENCHMARK_CAPTURE(render_field, dm_read_single, FieldCase{DeviceCode::Dm, FieldColumn::Read, 100, 0, 1});
// "S DM00100 48"
BENCHMARK_CAPTURE(render_field, dm_read_48, FieldCase{DeviceCode::Dm, FieldColumn::Read, 100, 0, 48});
// "S T0000 48"
BENCHMARK_CAPTURE(render_field, t_read_48, FieldCase{DeviceCode::T, FieldColumn::Read, 0, 0, 48});
// "S 01000 64": channel and bit, two numbers
BENCHMARK_CAPTURE(render_field, r_read_64_bits, FieldCase{DeviceCode::R, FieldColumn::Read, 10, 0, 64});
// "B03F7": hexadecimal
BENCHMARK_CAPTURE(render_field, b_force, FieldCase{DeviceCode::B, FieldColumn::Force, 0x3F, 7, 1});

void write_command(benchmark::State& state, DeviceCode device) {
    const DeviceRow& row = *find_device(code_of(device));
    // Eight values of the largest kind (32 bits) take 16 words; values with
    // every digit, and signed ones, so the text has its longest form.
    uint8_t data[32];
    for (unsigned index = 0; index < sizeof data; ++index) {
        data[index] = static_cast<uint8_t>(0x9B + index * 29);
    }
    const uint32_t words = row.write_value == WriteValue::Value32 ? 16 : 8;
    char out[SendBufferSize];
    uint32_t length = 0;
    for (auto _ : state) {
        WriteDataReader reader(data, words);
        length = format_write_command(out, sizeof out, row, 200, 8, reader);
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
        if (length == 0) {
            state.SkipWithError("the command did not fit");
            return;
        }
    }
    state.counters["command_bytes"] = length;
}

// "WRS DM00200 8" and eight " %.5d" values
BENCHMARK_CAPTURE(write_command, dm_8_words, DeviceCode::Dm);
// "WSS T0200 8" and eight " %.10d" values: the longest write text
BENCHMARK_CAPTURE(write_command, pt_8_values32, DeviceCode::Pt);

}  // namespace
}  // namespace kv::bench
