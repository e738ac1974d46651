// The status reply a test hands the driver: filled with a marker, so that a
// reply the driver writes shows.
#pragma once

#include "vexon/kv1000.h"

namespace kv::test {

constexpr StatusReply StatusMarker{0xA5, 0x5A};

// True while the driver has not written the status reply.
inline bool is_status_marker(const StatusReply& status) {
    return status.code == StatusMarker.code && status.tag == StatusMarker.tag;
}

}  // namespace kv::test
