// A small text format for initial (and saved) controller memory.
//
//   # a comment runs to the end of the line; blank lines are ignored
//   DM00100 = 1234            one element, with the device text of the commands
//   DM00200 = 1 2 3           consecutive elements from DM00200 on
//   DM00300.D = 70000         ".D": 32-bit values over word pairs (low word first)
//   Z01.D = -5                ".D": the whole 32-bit register; Z01 alone is its low half
//   T0005 = 42                current value of T, C, CTH; AT values
//   T0005.set = 100           set value of T, C, CTC
//   T0005.contact = 1         contact of T, C, CTC
//   CR0105 = 1                one relay (channel x 100 + bit); 00105 or R00105 for R
//   MR00300.U = 7 8           words of 16 relays (".U"), lowest relay in bit 0
//   B002A = 1                 one B bit (hexadecimal number)
//   W001A = 0x1234            values in decimal (a minus sign allowed) or 0x hexadecimal
//
// A UTF-8 byte-order mark at the start of the text is passed over.
// Values may be written negative (two's complement of the element width);
// bits and contacts take 0 or 1. A CTC's current value is its counter's,
// so it is set through the CTH.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_text.h"
#include "sim/memory.h"

namespace kv::sim {

// What one line of the text names: consecutive elements, set values or
// contacts from `ref` on, and their values (two's complement of the
// element width for negative ones).
enum class MemoryTarget : uint8_t { Element, Set, Contact };

struct MemoryAssignment {
    size_t line = 0;  // 1-based line of the text
    DeviceRef ref;
    MemoryTarget target = MemoryTarget::Element;
    std::vector<uint32_t> values;
};

// Every assignment of `text`, in the order of its lines, or false with
// *error (if given) saying "line N: ..." for the first bad line.
bool parse_memory_text(std::string_view text, std::vector<MemoryAssignment>* assignments, std::string* error);

// Applies every assignment of `text` to `memory`, or none: on an error
// `memory` is unchanged and *error (if given) says "line N: ...".
bool load_memory_text(std::string_view text, Memory& memory, std::string* error);

// Every non-zero element of `memory` in the format above; loading the text
// into a cleared memory gives `memory` back.
std::string save_memory_text(const Memory& memory);

}  // namespace kv::sim
