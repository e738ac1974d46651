// Moves a read's start past the items of a command that succeeded.
#pragma once

#include <cstdint>

#include "devices/device_row.h"

namespace kv {

struct ReadStart {
    uint32_t address;
    uint16_t bit;
};

constexpr uint32_t BitsPerChannel = 16;

// Contacts count by their number alone; relay bits (and the relay words,
// read bit by bit) carry from bit 15 into the next channel; ZD commands
// count registers; every other device, the bits of DM, EM and FM read as
// whole words included, counts elements.
constexpr ReadStart advance_read_start(const DeviceRow& row, ReadStart start, uint32_t items) {
    switch (row.read_item) {
        case ReadItem::ContactBit:
            return ReadStart{start.address, static_cast<uint16_t>(start.bit + items)};
        case ReadItem::RelayBit: {
            const uint32_t bit = start.bit + items;
            return ReadStart{start.address + bit / BitsPerChannel,
                             static_cast<uint16_t>(bit % BitsPerChannel)};
        }
        default:
            return ReadStart{start.address + command_units(row, items), start.bit};
    }
}

}  // namespace kv
