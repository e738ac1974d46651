// A reference model of what a read request does with the controller's
// memory, written from the documented request and buffer layouts without
// the driver's own tables or decoder: which elements the request names,
// whether the driver takes it, and the bytes it must leave in the caller's
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/memory.h"
#include "tests/e2e/device_model.h"
#include "tests/support/caller_buffer_size.h"

namespace kv::test {

// A request as the host builds it.
struct Request {
    uint16_t code = 0;
    uint32_t address = 0;  // 24 bits
    uint16_t bit = 0;
    uint8_t data_type = 2;
    uint16_t count = 1;
    uint16_t offset = 0;
};
std::string describe(const Request& request);

// Where a request starts in the driver's terms.
struct Start {
    bool valid;
    uint32_t address;
    uint16_t bit;
};
// The start a request resolves to, or not valid (unknown code or data
// type, or a bit type on a word device).
Start resolve_start(const Request& request);

enum class ReadOutcome : uint8_t {
    RejectedAtOnce,      // status 7 before the link is touched
    RejectedAfterSetUp,  // status 7 once the link is set up, no command sent
    OutOfRange,          // a command names elements the controller lacks: "E0", status 7
    Stored,              // success
};

struct ReadPrediction {
    ReadOutcome outcome = ReadOutcome::RejectedAtOnce;
    const DeviceModel* model = nullptr;
    uint32_t items = 0;     // what the read commands count: words, values or bits (ZD: words)
    uint32_t first = 0;     // linear number of the first element the commands cover
    uint32_t elements = 0;  // the linear elements they cover
    // One entry per byte of the caller's buffer: the value the byte holds
    // after success, or -1 where a successful read leaves it alone.
    std::vector<int> bytes;
};

// The request's effect on a controller holding `memory`; count at least 1.
ReadPrediction predict_read(const sim::Memory& memory, const Request& request);

}  // namespace kv::test
