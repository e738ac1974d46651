// How a command line's ADDRESS, COUNT and VALUEs become the driver's
// request: data type, count in that type's unit, and the exact number of
// bytes the driver stores or takes, so the buffer is sized to fit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/address.h"
#include "client/device_table.h"
#include "client/value_format.h"
#include "vexon/kv1000_codes.h"

namespace kvclient {

constexpr uint8_t data_type_bit = KV1000_DATA_TYPE_BIT;
constexpr uint8_t data_type_word = KV1000_DATA_TYPE_WORD;
constexpr uint8_t data_type_double_word = KV1000_DATA_TYPE_DOUBLE_WORD;

// The most units one request carries: IoRequest.count is 16 bits.
constexpr uint32_t max_request_count = 0xFFFFu;

// One element or value as shown to the user.
struct ShownValue {
    std::string label;  // DM100, MR1204, DM100.3 ...
    uint32_t raw = 0;   // the value's bits (0 or 1 for a bit)
    std::string text;   // raw in the chosen format
};

struct ReadPlan {
    Address address;
    Format format = Format::Unsigned;
    uint32_t elements = 0;  // COUNT, in the device's own elements
    uint8_t data_type = 0;
    uint16_t count = 0;         // IoRequest.count, in units of data_type; 0: no such request
    uint32_t buffer_bytes = 0;  // exactly what the driver stores for this request
    // Several relay, B or contact bits are read as the whole 16-bit words
    // that hold them, as the controller numbers them, so that no word of
    // the request runs past the device's last one: the request starts
    // `lead_bits` bits before `address`. Where a device ends inside a word
    // (CTC's four contacts), the asked-for bits past its last whole word
    // are read one request each, `single_bits` of them, after the word
    // request.
    uint32_t lead_bits = 0;
    uint32_t single_bits = 0;
};

// Where the plan's word request starts (`address`, or the first bit of the
// word that holds it), and the address of the plan's element `index`.
Address word_request_address(const ReadPlan& plan);
Address element_address(const Address& first, uint32_t index);

// The bytes a run of the plan stores: the word request's, then one a single bit.
uint32_t stored_bytes(const ReadPlan& plan);

struct PlanResult {
    bool ok = false;
    std::string error;
};

// COUNT 0 means "not given": one shown value.
PlanResult plan_read(const Address& address, uint32_t count, Format format, ReadPlan& plan);

// Turns the bytes the driver stored into the shown values.
std::vector<ShownValue> decode_read(const ReadPlan& plan, const std::vector<uint8_t>& buffer);

struct WritePlan {
    Address address;
    Format format = Format::Unsigned;
    uint8_t data_type = 0;
    uint16_t count = 0;
    std::vector<uint8_t> data;       // the values, low byte first, low word first
    std::vector<ShownValue> values;  // what is written, as shown
};

PlanResult plan_write(const Address& address, const std::vector<std::string>& values, Format format,
                      WritePlan& plan);

struct ForcePlan {
    Address address;
    bool on = false;
    uint8_t data_type = data_type_bit;
    uint16_t count = 1;
    uint8_t data = 0;  // the byte whose value sets (non-zero) or resets (zero)
};

PlanResult plan_force(const Address& address, bool on, ForcePlan& plan);

}  // namespace kvclient
