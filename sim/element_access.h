// The elements of a parsed device text: reading them as reply items and
// writing them from command values.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_text.h"
#include "sim/memory.h"

namespace kv::sim {

// Appends the reply item of element i (0 from the start) to `out`.
void append_item(const Memory& memory, const DeviceRef& ref, uint32_t i, std::string* out);

// Writes the value of element i: a bit (0 or 1), a 16-bit or 32-bit word,
// or the current value of an Item device. The caller has checked that the
// element exists and may be written.
void write_element(Memory& memory, const DeviceRef& ref, uint32_t i, uint32_t value);

// The set value and the contact of element i of a T, C or CTC.
void write_set_value(Memory& memory, const DeviceRef& ref, uint32_t i, uint32_t value);
void write_contact(Memory& memory, const DeviceRef& ref, uint32_t i, bool on);

}  // namespace kv::sim
