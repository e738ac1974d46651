/*
 * Holds the controller's devices as one set of vectors per device, sized by the constructor from
 * the device table. peek and poke check number and field, turn the command's numbering into a
 * storage index and go on to the unchecked accessors; get and set wrap them and throw instead. The
 * kind of a device decides which of the vectors it has, so the constructor, peek and poke must
 * agree on that: an accessor used on a kind without its vector would index an empty one.
 */
#include "sim/memory.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kv::sim {
namespace {

bool has_set_and_contact(DeviceKind kind) {
    return kind == DeviceKind::TimerCounter || kind == DeviceKind::Comparator;
}

bool is_bit_device(DeviceKind kind) {
    return kind == DeviceKind::Relay || kind == DeviceKind::BitArea;
}

// A relay number channel x 100 + bit as a bit index, or false.
bool relay_bit_index(const DeviceInfo& info, uint32_t number, uint32_t* index) {
    // For 105, channel 1 and bit 5 give index 1 x 16 + 5 = 21. The numbering has gaps: 116 would
    // be bit 16, which no channel has, and is refused.
    uint32_t channel = number / 100, bit = number % 100;
    if (bit > 15 || channel < info.first || channel > info.last) return false;
    *index = channel * 16 + bit;
    return true;
}

// The storage index of a bit-device word, or false.
bool bit_device_word_index(const DeviceInfo& info, uint32_t number, uint32_t* index) {
    // Words count from 0: a last bit index of 159 gives 160 / 16 = 10 words, 0 to 9. For relays
    // the word number is the channel itself, without the factor of 100.
    uint32_t words = (last_bit_index(info) + 1) / 16;
    if (number >= words) return false;
    *index = number;
    return true;
}

bool in_range(const DeviceInfo& info, uint32_t number) {
    return number >= info.first && number <= info.last;
}

}  // namespace

Memory::Memory() {
    // The loop counter doubles as the Device value and store() indexes the same way, so Device
    // values must run from 0 to DeviceCount - 1 without gaps.
    for (size_t i = 0; i < DeviceCount; ++i) {
        const DeviceInfo& info = device_info(static_cast<Device>(i));
        Store& s = stores_[i];
        switch (info.kind) {
            case DeviceKind::Word:
                // With last + 1 slots the element number is the index itself; slots below first,
                // if there are any, exist but are refused by in_range.
                s.words.assign(info.last + 1, 0);
                break;
            case DeviceKind::Relay:
            case DeviceKind::BitArea:
                s.words.assign((last_bit_index(info) + 1) / 16, 0);
                break;
            case DeviceKind::Register:
            case DeviceKind::Trimmer:
            case DeviceKind::HighSpeedCounter:
                s.values.assign(info.last + 1, 0);
                break;
            case DeviceKind::TimerCounter:
                s.values.assign(info.last + 1, 0);
                s.sets.assign(info.last + 1, 0);
                s.contacts.assign(info.last + 1, 0);
                break;
            case DeviceKind::Comparator:
                // A comparator gets no values vector, as its current value is read from the CTH
                // store.
                s.sets.assign(info.last + 1, 0);
                s.contacts.assign(info.last + 1, 0);
                break;
        }
    }
}

void Memory::clear() {
    // Zeroes in place and keeps the vector sizes, which the unchecked accessors depend on.
    for (Store& s : stores_) {
        std::fill(s.words.begin(), s.words.end(), 0);
        std::fill(s.values.begin(), s.values.end(), 0);
        std::fill(s.sets.begin(), s.sets.end(), 0);
        std::fill(s.contacts.begin(), s.contacts.end(), 0);
    }
}

bool Memory::operator==(const Memory& other) const {
    return stores_ == other.stores_;
}

uint16_t Memory::word(Device device, uint32_t index) const {
    return store(device).words[index];
}
void Memory::set_word(Device device, uint32_t index, uint16_t value) {
    store(device).words[index] = value;
}

bool Memory::bit(Device device, uint32_t bit_index) const {
    // Index 21 is bit 5 of word 1, so single bits and whole words are two views of the same
    // storage.
    return (store(device).words[bit_index / 16] >> (bit_index % 16)) & 1u;
}

void Memory::set_bit(Device device, uint32_t bit_index, bool on) {
    uint16_t& w = store(device).words[bit_index / 16];
    uint16_t mask = static_cast<uint16_t>(1u << (bit_index % 16));
    w = static_cast<uint16_t>(on ? (w | mask) : (w & ~mask));
}

uint32_t Memory::value(Device device, uint32_t number) const {
    // Two comparators share one counter: CTC3 reads values[3 / 2], which is CTH1. set_value has no
    // such step, so a CTC must not be passed to it.
    if (device == Device::CTC) return store(Device::CTH).values[number / 2];
    return store(device).values[number];
}
void Memory::set_value(Device device, uint32_t number, uint32_t value) {
    store(device).values[number] = value;
}

uint32_t Memory::set_value_of(Device device, uint32_t number) const {
    return store(device).sets[number];
}
void Memory::set_set_value(Device device, uint32_t number, uint32_t value) {
    store(device).sets[number] = value;
}

bool Memory::contact(Device device, uint32_t number) const {
    return store(device).contacts[number] != 0;
}
void Memory::set_contact(Device device, uint32_t number, bool on) {
    store(device).contacts[number] = on ? 1 : 0;
}

bool Memory::peek(Device device, uint32_t number, Field field, uint32_t* out) const {
    const DeviceInfo& info = device_info(device);
    uint32_t index = 0;
    switch (field) {
        case Field::Value:
            if (is_bit_device(info.kind)) {
                // Relay numbers need the channel and bit conversion; a B number is already the bit
                // index and needs just the range check.
                if (info.kind == DeviceKind::Relay ? !relay_bit_index(info, number, &index)
                                                   : !in_range(info, number))
                    return false;
                *out = bit(device, info.kind == DeviceKind::Relay ? index : number) ? 1 : 0;
                return true;
            }
            // Covers the comparator too: its own number is checked, then value() goes on to the
            // counter.
            if (!in_range(info, number)) return false;
            *out = info.kind == DeviceKind::Word ? word(device, number) : value(device, number);
            return true;
        case Field::Word:
            if (!is_bit_device(info.kind) || !bit_device_word_index(info, number, &index)) return false;
            *out = word(device, index);
            return true;
        case Field::Set:
            if (!has_set_and_contact(info.kind) || !in_range(info, number)) return false;
            *out = set_value_of(device, number);
            return true;
        case Field::Contact:
            if (!has_set_and_contact(info.kind) || !in_range(info, number)) return false;
            *out = contact(device, number) ? 1 : 0;
            return true;
    }
    return false;
}

bool Memory::poke(Device device, uint32_t number, Field field, uint32_t v) {
    const DeviceInfo& info = device_info(device);
    uint32_t index = 0;
    switch (field) {
        case Field::Value:
            if (is_bit_device(info.kind)) {
                if (info.kind == DeviceKind::Relay) {
                    if (!relay_bit_index(info, number, &index)) return false;
                } else {
                    if (!in_range(info, number)) return false;
                    index = number;
                }
                set_bit(device, index, v != 0);
                return true;
            }
            // A comparator has no value slot of its own; without this test set_value would index
            // its empty vector.
            if (!in_range(info, number) || info.kind == DeviceKind::Comparator) return false;
            if (info.kind == DeviceKind::Word)
                set_word(device, number, static_cast<uint16_t>(v));
            else
                set_value(device, number, v);
            return true;
        case Field::Word:
            if (!is_bit_device(info.kind) || !bit_device_word_index(info, number, &index)) return false;
            // Keeps the low 16 bits: 65541 (0x10005) is stored as 5.
            set_word(device, index, static_cast<uint16_t>(v));
            return true;
        case Field::Set:
            if (!has_set_and_contact(info.kind) || !in_range(info, number)) return false;
            set_set_value(device, number, v);
            return true;
        case Field::Contact:
            if (!has_set_and_contact(info.kind) || !in_range(info, number)) return false;
            set_contact(device, number, v != 0);
            return true;
    }
    return false;
}

uint32_t Memory::get(Device device, uint32_t number, Field field) const {
    uint32_t v = 0;
    if (!peek(device, number, field, &v))
        throw std::out_of_range(std::string("no such element: ") + device_info(device).mnemonic + " " +
                                std::to_string(number));
    return v;
}

// The value comes before the field here, the other way round from poke.
void Memory::set(Device device, uint32_t number, uint32_t v, Field field) {
    if (!poke(device, number, field, v))
        throw std::out_of_range(std::string("no such element: ") + device_info(device).mnemonic + " " +
                                std::to_string(number));
}

}  // namespace kv::sim
