// A reference model of what a write request does to the controller's
// memory, written from the documented request and buffer layouts: whether
// the driver takes it, and the elements it sets from the caller's bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/memory.h"
#include "tests/e2e/read_model.h"

namespace kv::test {

enum class WriteOutcome : uint8_t {
    RejectedAtOnce,      // status 71 before the link is touched
    RejectedAfterSetUp,  // status 71 once the link is set up, no command sent
    OutOfRange,          // a command names elements the controller lacks: "E0", status 71
    Written,             // success
};

// The outcome of writing `data` (the bytes of `count` elements of the data
// type) with the request; when it is Written, `memory` is changed as the
// write changes the controller's. Count at least 1.
WriteOutcome predict_write(sim::Memory& memory, const Request& request, const std::vector<uint8_t>& data);

}  // namespace kv::test
