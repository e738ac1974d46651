// The simulated controller's device memory, all zero at start.
//
// Element numbers are those of the commands: words, registers and values
// by their number; relays by channel x 100 + bit for a single relay and by
// channel for a word of 16 relays; B by bit number for one bit and by word
// (bits 16 n to 16 n + 15) for a word.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/device_table.h"

namespace kv::sim {

// Which part of an element an access means.
enum class Field : uint8_t {
    Value,    // the word, register, value or current value; a single relay or B bit (0 or 1)
    Word,     // relays and B only: a word of 16 relays, lowest number in bit 0
    Set,      // T, C, CTC: the set value
    Contact,  // T, C, CTC: the contact (0 or 1)
};

class Memory {
  public:
    Memory();

    // Checked access for tests and front ends. false (and nothing read or
    // written) when the number is outside the device's range or the field
    // does not belong to the device. A value is cut to the element's width
    // (16 bits, 32 bits, or 1 bit for relays and contacts: any non-zero
    // value sets). The current value of a CTC is that of its counter
    // (CTC0 and CTC1: CTH0; CTC2 and CTC3: CTH1); it can be read here but
    // only changed through the CTH.
    bool peek(Device device, uint32_t number, Field field, uint32_t* value) const;
    bool poke(Device device, uint32_t number, Field field, uint32_t value);

    // The same, throwing std::out_of_range where peek and poke give false.
    uint32_t get(Device device, uint32_t number, Field field = Field::Value) const;
    void set(Device device, uint32_t number, uint32_t value, Field field = Field::Value);

    void clear();
    bool operator==(const Memory& other) const;
    bool operator!=(const Memory& other) const { return !(*this == other); }

    // Unchecked access by storage index, for the command layer, which has
    // checked the range already.
    uint16_t word(Device device, uint32_t index) const;  // Word devices; relay channels; B words
    void set_word(Device device, uint32_t index, uint16_t value);
    bool bit(Device device, uint32_t bit_index) const;  // relays (channel x 16 + bit) and B
    void set_bit(Device device, uint32_t bit_index, bool on);
    uint32_t value(Device device, uint32_t number) const;  // Z, AT, CTH, T, C; CTC: its counter's
    void set_value(Device device, uint32_t number, uint32_t value);
    uint32_t set_value_of(Device device, uint32_t number) const;  // T, C, CTC
    void set_set_value(Device device, uint32_t number, uint32_t value);
    bool contact(Device device, uint32_t number) const;  // T, C, CTC
    void set_contact(Device device, uint32_t number, bool on);

  private:
    struct Store {
        std::vector<uint16_t> words;    // Word, Relay (channels), BitArea (16 bits each)
        std::vector<uint32_t> values;   // Register, Trimmer, HighSpeedCounter, TimerCounter
        std::vector<uint32_t> sets;     // TimerCounter, Comparator
        std::vector<uint8_t> contacts;  // TimerCounter, Comparator
        bool operator==(const Store& other) const {
            return words == other.words && values == other.values && sets == other.sets &&
                   contacts == other.contacts;
        }
    };
    Store& store(Device device) { return stores_[static_cast<size_t>(device)]; }
    const Store& store(Device device) const { return stores_[static_cast<size_t>(device)]; }

    std::array<Store, DeviceCount> stores_;
};

}  // namespace kv::sim
