// The requests the fault sweep runs: each one as the host makes it, the
// controller memory it starts from, and what it must leave in the caller's
// buffer or in the controller once it has succeeded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/memory.h"

namespace kv::test {

enum class SweepOperation : uint8_t { Read, Write, Force };

struct SweepRequest {
    std::string name;
    uint32_t configured_rate;
    bool
        link_running;  // the link as an earlier request left it at 9600; else the first request after loading
    SweepOperation operation;
    uint16_t code;
    uint32_t address;
    uint16_t bit;
    uint8_t data_type;
    uint16_t count;
    std::vector<uint8_t> data;  // write: the caller's values; force: the first byte; read: its buffer size
    // The controller's memory before the request.
    void (*seed)(sim::Memory& memory);
    // Read: the bytes a successful read stores. Empty for write and force.
    std::vector<uint8_t> stored;
    // Write and force: true when the controller holds what the request
    // asked for.
    bool (*done)(const sim::Memory& memory);
};

const std::vector<SweepRequest>& sweep_requests();

}  // namespace kv::test
