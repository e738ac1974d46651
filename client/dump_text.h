// `kvhost dump`: the values read from a range of one device as memory-file
// lines (the format kv-sim loads with --memory and kvhost restore puts
// back), every element named, zeros included.
#pragma once

#include <string>
#include <vector>

#include "client/request_plan.h"

namespace kvclient {

// Why a range of this device cannot be dumped (no memory-file form), or an
// empty text when it can.
std::string dump_refusal(const Address& first);

// The values of a read of `plan` (read with Format::Unsigned) as lines of
// up to `per_line` values.
std::string dump_lines(const ReadPlan& plan, const std::vector<ShownValue>& values, size_t per_line = 8);

}  // namespace kvclient
