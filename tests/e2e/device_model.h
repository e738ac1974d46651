// What each of the driver's device codes names in the simulated controller's
// memory, written down independently of the driver's own tables: the
// simulator's device, the field of its elements, and how the elements line
// up as a row that a request walks along.
//
// Every element has a linear number along its row:
//   - words, values and registers: their own number;
//   - relays: channel x 16 + bit, so that bit 15 of a channel is followed
//     by bit 0 of the next; B: the bit number;
//   - contacts: the timer's, counter's or comparator's number.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/memory.h"

namespace kv::test {

enum class Shape : uint8_t {
    Word16,     // one 16-bit word per element
    Value32,    // one 32-bit value per element
    Register,   // ZD: 32-bit registers, taken by a request in 16-bit halves
    RelayWord,  // the relay words 18 to 21: bits along the relay row, 16 to a request's word
    Bits,       // the relays 128 to 131 and B: bits along the row
    Contact,    // the contacts of T, C and CTC
    WordBit,    // the bits of DM, EM and FM words: the words themselves
};

struct DeviceModel {
    uint16_t code;
    const char* name;
    sim::Device device;
    sim::Field field;  // Value, Set or Contact
    Shape shape;
    bool low_half;  // Z: the 16-bit view of a 32-bit register
};

// Every code that the read accepts, in code order.
const std::vector<DeviceModel>& device_models();
// The model of a code, or null.
const DeviceModel* model_of(uint16_t code);

// The first and last linear number of the row in the simulator.
uint32_t first_element(const DeviceModel& model);
uint32_t last_element(const DeviceModel& model);

// The element at linear number n (a bit as 0 or 1; Z's low half for the
// 16-bit view); false outside the row.
bool element(const sim::Memory& memory, const DeviceModel& model, uint32_t n, uint32_t* value);
// Sets it (Z's 16-bit view keeps the high half); false outside the row.
bool set_element(sim::Memory& memory, const DeviceModel& model, uint32_t n, uint32_t value);

}  // namespace kv::test
