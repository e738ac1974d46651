// The gateway the soak runs: its tags, which client owns the writes to
// each, and every controller element they cover, numbered 0 to elements-1
// for the shadows. Also the kvgate file and kv-sim's first memory for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/device_table.h"

namespace kvgatesoak {

enum class Space : uint8_t { Holding, Coil };

// Who writes a tag: one Modbus writer (by number), the MQTT client, or no
// one (read-only tags, whose values never change).
enum class Owner : uint8_t { ModbusWriter, Mqtt, None };

struct SoakTag {
    std::string name;
    std::string address;  // kvgate's address text, "DM100", "MR1000"
    kv::sim::Device device;
    uint32_t first_number;  // the first element as kv-sim numbers it (relays: channel x 100 + bit)
    uint32_t count;
    Space space;
    uint32_t first_register;  // holding register or coil
    uint32_t poll_ms;
    bool writable;
    Owner owner;
    uint32_t writer;       // the owning Modbus writer, for Owner::ModbusWriter
    size_t first_element;  // its first element in the plan's numbering
};

// A run of registers (or coils) that tags cover without a gap: a read
// inside it touches no unmapped register.
struct RegisterRun {
    Space space;
    uint32_t first;
    uint32_t count;
};

struct SoakPlan {
    std::vector<SoakTag> tags;
    std::vector<RegisterRun> runs;
    size_t elements = 0;
    std::vector<uint32_t> initial;  // each element's value when kv-sim first starts
    std::vector<bool> relay;        // each element: a relay (one bit) rather than a word

    // The element behind a register or coil, or -1.
    int64_t element_at(Space space, uint32_t address) const;
    // The tag that holds an element.
    const SoakTag& tag_of(size_t element) const;
    // kv-sim's device and number of an element.
    void element_number(size_t element, kv::sim::Device* device, uint32_t* number) const;
    // The tags a Modbus writer or the MQTT client writes.
    std::vector<size_t> owned_by(Owner owner, uint32_t writer = 0) const;
};

// `writers` Modbus writers share the Modbus-written tags; `poll_ms` is the
// interval of the written tags (read-only ones poll at twice it). `seed`
// draws the read-only tags' values.
SoakPlan make_plan(uint32_t writers, uint32_t poll_ms, uint64_t seed);

struct GatewaySettings {
    std::string port;  // the serial device: kv-sim's link
    uint32_t baud = 115200, timeout_ms = 100, retries = 3;
    uint16_t modbus_port = 0, broker_port = 0;
    uint32_t max_clients = 24, idle_timeout_s = 5;
    std::string prefix = "soak/kv", client_id = "kvgatesoak";
};

// The kvgate file for the plan.
std::string gateway_config(const SoakPlan& plan, const GatewaySettings& settings);
// kv-sim's memory file with the plan's initial values (the zeros left out).
std::string initial_memory(const SoakPlan& plan);

}  // namespace kvgatesoak
