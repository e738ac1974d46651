// Device addresses as controls engineers write them (DM100, MR1203,
// MR1200.U, DM100.3, B2A, T5 ...), parsed into the driver's address block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvclient {

struct Address {
    uint16_t device_code = 0;
    uint32_t address = 0;  // IoArg.address (24 bits): word, channel or value number; 0 for contacts
    uint16_t bit = 0;      // IoArg.bit: bit in the word, or the contact number
};

// What Tn, Cn and CTCn name: their values (reading, writing) or their
// contacts (forcing, or reading with --contact).
enum class TimerView : uint8_t { Value, Contact };

struct AddressParse {
    bool ok = false;
    Address address;
    std::string error;  // one line, set when !ok
};

AddressParse parse_address(std::string_view text, TimerView view = TimerView::Value);

// The text an engineer would write for element `index` of a range that
// starts at `first` (DM101, MR1204, B2B, DM100.4, MR1300.U, T6 ...).
std::string element_label(const Address& first, uint32_t index);

}  // namespace kvclient
