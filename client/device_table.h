// The one table of device facts on the client side. For every device code
// the driver takes: its mnemonic as engineers write it, the kind and width
// of its elements, which operations the driver takes for it, the numbers
// the controller has, how memory files (kv-sim's --memory, dump, restore)
// name it, whether the driver's catalogues list it, how a read command of
// it is cut, and what `kvhost devices` says it is.
//
// Address text, value formats, request plans, dump and restore, line
// timing, the gateway's tag map and the `devices` command all take their
// device facts from here; a test holds the table against what the loaded
// driver module reports for every code, and against the simulator's ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvclient {

enum class DeviceKind : uint8_t {
    Word16,     // one 16-bit word per element
    Word32,     // one 32-bit value per element (ZD included)
    RelayWord,  // 16 relays taken as one word (the ".U" view)
    RelayBit,   // a relay or B bit: word (channel) and bit 0 to 15
    Contact,    // a timer or counter contact: one plain number
    WordBit,    // one bit of a DM, EM or FM word
};

// How a memory file names the device's elements: the mnemonic, the
// element's number, then the suffix ("T0005.set", "Z01.D"). An empty
// mnemonic: the device has no form of its own there.
struct MemoryFileName {
    std::string_view mnemonic;
    std::string_view suffix;  // ".set", ".contact", ".D" or empty
};

// How the driver cuts a read of the device into commands: at most `items`
// reply items per command, each `item_characters` long with its separator.
// Items are the request's elements; for relays, relay words, B and the
// contacts they are single bits; for ZD, registers (the driver's 48 words).
struct ReadCommandShape {
    uint8_t items;
    uint8_t item_characters;
};

struct DeviceInfo {
    uint16_t code = 0;
    std::string_view mnemonic;  // as an engineer writes it, upper case
    DeviceKind kind = DeviceKind::Word16;
    bool readable = true;
    bool writable = false;
    bool forcible = false;
    bool hex_number = false;    // W and B take their numbers in hexadecimal
    bool allows_float = false;  // holds data words (or ZD) rather than counters or relays
    bool catalogued = true;     // the driver's word or bit device catalogue lists it
    // The numbers the controller has: words, values, registers, contacts;
    // relay channels (the two bit digits aside); B bits.
    uint32_t first = 0;
    uint32_t last = 0;
    MemoryFileName file;
    ReadCommandShape read_shape{};
    std::string_view example;      // an address of the device for hints, where one is given
    std::string_view no_file_why;  // why a dump refuses it, when it has no memory-file form
    std::string_view description;  // what `kvhost devices` lists beside the code
};

namespace device_rows {

using K = DeviceKind;

constexpr ReadCommandShape WordItems{48, 6};       // "nnnnn"
constexpr ReadCommandShape ValueItems{48, 11};     // "nnnnnnnnnn"
constexpr ReadCommandShape CounterItems{48, 24};   // "s,cccccccccc,pppppppppp"
constexpr ReadCommandShape RegisterItems{24, 11};  // ZD: 48 words, two to a register
constexpr ReadCommandShape RelayItems{64, 2};      // "n" per relay
constexpr ReadCommandShape BitItems{48, 2};        // "n" per bit of a relay word or B
constexpr ReadCommandShape ContactItems{8, 24};    // the contact's state in a counter item

// What every device has: a readable device, named in memory files by its
// own mnemonic, listed in the driver's catalogues.
constexpr DeviceInfo device(uint16_t code, std::string_view mnemonic, DeviceKind kind, uint32_t first,
                            uint32_t last, ReadCommandShape shape, std::string_view description) {
    DeviceInfo row;
    row.code = code;
    row.mnemonic = mnemonic;
    row.kind = kind;
    row.first = first;
    row.last = last;
    row.file = MemoryFileName{mnemonic, {}};
    row.read_shape = shape;
    row.description = description;
    return row;
}

// A 16-bit word of data: written, and shown as a float over two words.
constexpr DeviceInfo data_word(uint16_t code, std::string_view mnemonic, uint32_t first, uint32_t last,
                               std::string_view description) {
    DeviceInfo row = device(code, mnemonic, K::Word16, first, last, WordItems, description);
    row.writable = true;
    row.allows_float = true;
    return row;
}

// A 32-bit trimmer, counter or timer value, or a set value; `file` names
// it in a memory file.
constexpr DeviceInfo value32(uint16_t code, std::string_view mnemonic, uint32_t last, MemoryFileName file,
                             ReadCommandShape shape, std::string_view description) {
    DeviceInfo row = device(code, mnemonic, K::Word32, 0, last, shape, description);
    row.writable = true;
    row.file = file;
    return row;
}

// 16 relays of a channel as one word (MR1200.U).
constexpr DeviceInfo relay_word(uint16_t code, std::string_view mnemonic, uint32_t last,
                                std::string_view example, std::string_view description) {
    DeviceInfo row = device(code, mnemonic, K::RelayWord, 0, last, BitItems, description);
    row.writable = true;
    row.catalogued = false;
    row.example = example;
    return row;
}

// One relay: channel and two bit digits (MR1203).
constexpr DeviceInfo relay(uint16_t code, std::string_view mnemonic, uint32_t last, std::string_view example,
                           std::string_view description) {
    DeviceInfo row = device(code, mnemonic, K::RelayBit, 0, last, RelayItems, description);
    row.forcible = true;
    row.example = example;
    return row;
}

constexpr DeviceInfo contact(uint16_t code, std::string_view mnemonic, uint32_t last,
                             std::string_view description) {
    DeviceInfo row = device(code, mnemonic, K::Contact, 0, last, ContactItems, description);
    row.forcible = true;
    row.file = MemoryFileName{mnemonic, ".contact"};
    return row;
}

// One bit of a word device, read through its word; a memory file holds
// the whole word instead.
constexpr DeviceInfo word_bit(uint16_t code, std::string_view mnemonic, uint32_t last,
                              std::string_view description) {
    DeviceInfo row = device(code, mnemonic, K::WordBit, 0, last, WordItems, description);
    row.forcible = true;
    row.file = MemoryFileName{};
    return row;
}

// B: single bits numbered in hexadecimal straight through (B2A: word 2,
// bit 10), read in words of 16 where there are several.
constexpr DeviceInfo link_relay(uint16_t code, std::string_view mnemonic, uint32_t last,
                                std::string_view description) {
    DeviceInfo row = device(code, mnemonic, K::RelayBit, 0, last, BitItems, description);
    row.forcible = true;
    row.hex_number = true;
    row.catalogued = false;
    return row;
}

// The exceptions, applied to a row.
constexpr DeviceInfo hex_numbers(DeviceInfo row) {
    row.hex_number = true;
    return row;
}
constexpr DeviceInfo read_only(DeviceInfo row) {
    row.writable = false;
    return row;
}
constexpr DeviceInfo float_values(DeviceInfo row) {
    row.allows_float = true;
    return row;
}
constexpr DeviceInfo numbered_from(uint32_t first, DeviceInfo row) {
    row.first = first;
    return row;
}
constexpr DeviceInfo not_catalogued(DeviceInfo row) {
    row.catalogued = false;
    return row;
}
constexpr DeviceInfo no_file_form(DeviceInfo row, std::string_view why) {
    row.file = MemoryFileName{};
    row.no_file_why = why;
    return row;
}

// In code order. Ranges as the controller has them (the KV-1000 class, as
// kv-sim holds them).
inline constexpr DeviceInfo table[] = {
    data_word(0, "DM", 0, 65534, "data memory"),
    data_word(1, "CM", 0, 11998, "control memory"),
    data_word(2, "TM", 0, 511, "temporary data memory"),
    data_word(3, "EM", 0, 65534, "extended data memory"),
    data_word(4, "FM", 0, 32767, "file register"),
    data_word(5, "Z", 1, 12, "index register"),
    read_only(value32(6, "AT", 7, {"AT", {}}, ValueItems, "digital trimmer")),
    value32(7, "CTH", 1, {"CTH", {}}, CounterItems, "high-speed counter value"),
    value32(8, "PCTC", 3, {"CTC", ".set"}, CounterItems, "high-speed counter comparator set value"),
    value32(9, "PT", 3999, {"T", ".set"}, CounterItems, "timer set value"),
    value32(10, "PC", 3999, {"C", ".set"}, CounterItems, "counter set value"),
    no_file_form(read_only(value32(11, "CTC", 3, {}, CounterItems, "high-speed counter comparator value")),
                 "a CTC's current value is its high-speed counter's: dump CTH, or PCTC for the set values"),
    value32(12, "T", 3999, {"T", {}}, CounterItems, "timer current value"),
    value32(13, "C", 3999, {"C", {}}, CounterItems, "counter current value"),
    hex_numbers(data_word(14, "W", 0, 0x3FFF, "link register")),
    data_word(15, "VM", 0, 9499, "work memory"),
    numbered_from(1, float_values(value32(16, "ZD", 12, {"Z", ".D"}, RegisterItems,
                                          "index register as a double word"))),
    not_catalogued(data_word(17, "ZF", 0, 131071, "file register (ZF)")),
    relay_word(18, "CR", 79, "CR0100.U", "control relays as words"),
    relay_word(19, "MR", 999, "MR1200.U", "internal auxiliary relays as words"),
    relay_word(20, "LR", 999, "LR1200.U", "latch relays as words"),
    relay_word(21, "R", 599, "R100.U", "relays as words"),
    relay(128, "CR", 79, "CR0105", "control relay"),
    relay(129, "MR", 999, "MR1203", "internal auxiliary relay"),
    relay(130, "LR", 999, "LR1203", "latch relay"),
    relay(131, "R", 599, "R105", "relay"),
    contact(132, "CTC", 3, "high-speed counter comparator contact"),
    contact(133, "T", 3999, "timer contact"),
    contact(134, "C", 3999, "counter contact"),
    word_bit(135, "DM", 65534, "bit of a DM word"),
    word_bit(136, "EM", 65534, "bit of an EM word"),
    word_bit(137, "FM", 32767, "bit of an FM word"),
    link_relay(138, "B", 0x3FFF, "link relay"),
};

}  // namespace device_rows

inline constexpr const auto& device_table = device_rows::table;
constexpr size_t device_count = sizeof device_table / sizeof device_table[0];

constexpr bool is_bit_kind(DeviceKind kind) {
    return kind == DeviceKind::RelayBit || kind == DeviceKind::Contact || kind == DeviceKind::WordBit;
}

// Bits of one element: 16 or 32 for word devices, 1 for bit devices.
constexpr unsigned element_bits(DeviceKind kind) {
    return is_bit_kind(kind) ? 1u : kind == DeviceKind::Word32 ? 32u : 16u;
}

// Lookups give a row index, device_count when there is no such row; the
// table's compile-time checks use the index, since under -fsanitize=null
// (g++) comparing a table address with null is no longer a constant
// expression.
constexpr size_t device_index(uint16_t code) {
    for (size_t index = 0; index < device_count; ++index) {
        if (device_table[index].code == code) {
            return index;
        }
    }
    return device_count;
}

// The entry of a device code, or nullptr for a code the driver does not know.
constexpr const DeviceInfo* find_device(uint16_t code) {
    const size_t index = device_index(code);
    return index < device_count ? &device_table[index] : nullptr;
}

// Which of the devices that share a mnemonic an address names: the plain
// address (DM100, T5, MR1203), the ".U" word of 16 relays (MR1200.U), the
// ".n" bit of a word (DM100.3) or a timer or counter contact (T5 forced).
enum class AddressForm : uint8_t { Plain, RelayWord, WordBit, Contact };

constexpr AddressForm form_of(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::RelayWord:
            return AddressForm::RelayWord;
        case DeviceKind::WordBit:
            return AddressForm::WordBit;
        case DeviceKind::Contact:
            return AddressForm::Contact;
        default:
            return AddressForm::Plain;
    }
}

constexpr size_t device_index(std::string_view mnemonic, AddressForm form) {
    for (size_t index = 0; index < device_count; ++index) {
        if (device_table[index].mnemonic == mnemonic && form_of(device_table[index].kind) == form) {
            return index;
        }
    }
    return device_count;
}

// The device of that mnemonic (upper case) in that form, or nullptr.
constexpr const DeviceInfo* find_device(std::string_view mnemonic, AddressForm form) {
    const size_t index = device_index(mnemonic, form);
    return index < device_count ? &device_table[index] : nullptr;
}

constexpr size_t file_suffix_index(std::string_view mnemonic, std::string_view suffix) {
    for (size_t index = 0; index < device_count; ++index) {
        const MemoryFileName& file = device_table[index].file;
        if (!suffix.empty() && file.mnemonic == mnemonic && file.suffix == suffix) {
            return index;
        }
    }
    return device_count;
}

// The device a memory file names with this mnemonic and a non-empty suffix
// (T and ".set": PT; Z and ".D": ZD), or nullptr.
constexpr const DeviceInfo* find_by_file_suffix(std::string_view mnemonic, std::string_view suffix) {
    const size_t index = file_suffix_index(mnemonic, suffix);
    return index < device_count ? &device_table[index] : nullptr;
}

// The number of an address that the device's range bounds: the word,
// value, register or channel; the contact number; B's bit number.
constexpr uint64_t range_number(const DeviceInfo& info, uint32_t address, uint16_t bit) {
    if (info.kind == DeviceKind::Contact) {
        return bit;
    }
    if (info.kind == DeviceKind::RelayBit && info.hex_number) {
        return uint64_t{address} * 16u + bit;
    }
    return address;
}

constexpr bool in_range(const DeviceInfo& info, uint32_t address, uint16_t bit) {
    const uint64_t number = range_number(info, address, bit);
    return number >= info.first && number <= info.last;
}

}  // namespace kvclient
