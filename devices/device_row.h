// The shape of one row of the device table: every fact about one device
// code that the read, write and force operations need.
#pragma once

#include <cstdint>

#include "devices/device_class.h"

namespace kv {

// The three places a device field appears in: read commands ("RD"/"RDS"),
// write commands ("WR"/"WRS", "WS"/"WSS") and set/reset commands
// ("ST"/"RS").
enum class FieldColumn : uint8_t { Read = 0, Write = 1, Force = 2 };

// The number(s) a field's format is filled with; A = start_address,
// b = start_bit.
enum class FieldNumber : uint8_t {
    Address,                 // A
    Bit,                     // b (the contact number of a contact)
    AddressAndBit,           // A, then b as a separate two-digit number
    AddressTimes100,         // A x 100 (a relay word as its bit 0)
    AddressTimes100PlusBit,  // A x 100 + b
    AddressTimes16PlusBit,   // A x 16 + b (B bits are numbered straight through)
};

// The single-item form of a field. Every conversion takes an unsigned long
// long, so that A x 100 of any 32-bit A prints exactly. Read and write
// fields begin with a blank, force fields do not. A null format: the code
// has no field in this column.
struct DeviceField {
    const char* format;
    FieldNumber number;
};

// What one item of a read command is and how the read stores it.
enum class ReadItem : uint8_t {
    Word16,      // one 16-bit word per item, 2 bytes stored
    Value32,     // one 32-bit value per item, 4 bytes stored
    ZdWord,      // one 16-bit word per item, two items to a register; commands count registers
    RelayBit,    // one bit per item, packed 8 to a byte; the start carries from bit 15 into the next channel
    ContactBit,  // one bit per item, item k of a command in bit k of one byte; the start is the contact
                 // number
    WordOfBit,   // the whole 16-bit word that holds the requested bit, 2 bytes or the one bit stored
};

// Where each item lies in a read command's data reply: item k starts at
// character k x stride, and the value is `digits` characters from `first`.
// A reply is taken only when it has exactly this shape: the taken field all
// decimal digits and at most `largest`, a comma at each of `commas` inside
// the item, and a blank between items. The controller sends nothing else,
// so any other byte there is damage on the line.
struct ReplyItem {
    uint8_t stride;  // item text length plus one separating character
    uint8_t first;
    uint8_t digits;
    uint32_t largest;  // 1 for a state digit, 65535 for a word, 4294967295 for a 32-bit value
    // Positions inside the item text that hold a comma; 0 marks an unused
    // entry (an item never starts with a comma).
    uint8_t commas[2];
};

// What each value of a write command is.
enum class WriteValue : uint8_t {
    None,     // not writable
    Word16,   // " %.5d" of a 16-bit word
    Value32,  // " %.10d" of a signed 32-bit value
    ZdPair,   // two 16-bit words of the request, sent as one 32-bit value
};

constexpr uint16_t NoForceWord = 0xFFFFu;

struct DeviceRow {
    uint16_t code;
    DeviceClass device_class;
    DeviceField read;
    DeviceField write;
    DeviceField force;
    bool counts_registers;  // ZD: command counts and replies are in registers of two items
    ReadItem read_item;
    ReplyItem reply;
    uint8_t read_limit;  // the most items of one read command
    char write_letter;   // the second command letter, 'R' or 'S'; '\0' when not writable
    WriteValue write_value;
    uint16_t force_word;  // bits of DM, EM, FM: the word device that a force reads and rewrites

    constexpr const DeviceField& field(FieldColumn column) const {
        return column == FieldColumn::Read ? read : column == FieldColumn::Write ? write : force;
    }
};

// The operations that accept a code follow from its row: the read takes
// every code with a read field, the write every code with a write field, the
// force every code with a force field or a word to rewrite.
constexpr bool accepts_read(const DeviceRow& row) {
    return row.read.format != nullptr;
}
constexpr bool accepts_write(const DeviceRow& row) {
    return row.write.format != nullptr;
}
constexpr bool accepts_force(const DeviceRow& row) {
    return row.force.format != nullptr || row.force_word != NoForceWord;
}

// The units a command over `items` items counts: items, or for ZD the
// registers, a partly used register counting as a whole one.
constexpr uint32_t command_units(const DeviceRow& row, uint32_t items) {
    return row.counts_registers ? items / 2 + items % 2 : items;
}

// The length of the data reply to a read command over `items` items:
// one item text with its separator per unit, the last separator being the
// CR LF pair. Meant for items up to the row's read limit.
constexpr uint32_t read_reply_length(const DeviceRow& row, uint32_t items) {
    return command_units(row, items) * row.reply.stride + 1;
}

}  // namespace kv
