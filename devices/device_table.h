// The one table of device facts. The operations render their device fields
// and size their replies from it, the catalogues derive their bytes from it;
// no other file knows a per-device fact.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/device_code.h"
#include "devices/device_row.h"

namespace kv {

namespace device_rows {

using N = FieldNumber;
using D = DeviceCode;

// A null format is what accepts_read, accepts_write and accepts_force test, so the number given
// beside it is only a filler.
constexpr DeviceField NoField{nullptr, N::Address};

// Five digits can spell up to 99999, so the digit count alone does not bound a word: a reply text
// of 70000 is all digits yet exceeds this limit.
constexpr uint32_t LargestWord = 0xFFFFu;
constexpr uint32_t LargestValue = 0xFFFFFFFFu;
constexpr uint32_t LargestState = 1;

// The stride is the digits plus one separator, so 48 words make a reply of 48 x 6 + 1 = 289
// characters.
constexpr ReplyItem Digits5{6, 0, 5, LargestWord, {}};      // "nnnnn"
constexpr ReplyItem Digits10{11, 0, 10, LargestValue, {}};  // "nnnnnnnnnn"
// "s,cccccccccc,pppppppppp": the current value
constexpr ReplyItem CurrentValue{24, 2, 10, LargestValue, {1, 12}};
// the same item: the set value (or the counter value)
constexpr ReplyItem SetValue{24, 13, 10, LargestValue, {1, 12}};
// the same item: the contact's state digit
constexpr ReplyItem ContactState{24, 0, 1, LargestState, {1, 12}};
constexpr ReplyItem Digit1{2, 0, 1, LargestState, {}};  // "n"

// A contact read stores item k in bit k of a single byte, so a ninth item would have no bit to go
// to.
constexpr uint8_t ContactLimit = 8;
constexpr uint8_t RelayBitLimit = 64;
// With the 24-character timer item this gives the 48 x 24 + 1 = 1153 byte reply; a limit has to
// fit the row's uint8_t.
constexpr uint8_t DefaultLimit = 48;

// Reads and writes share one format. With neither a force field nor a force word, accepts_force is
// false for these rows.
constexpr DeviceRow word16(DeviceCode code, const char* format) {
    return DeviceRow{code_of(code),
                     DeviceClass::Word16,
                     {format, N::Address},
                     {format, N::Address},
                     NoField,
                     false,
                     ReadItem::Word16,
                     Digits5,
                     DefaultLimit,
                     'R',
                     WriteValue::Word16,
                     NoForceWord};
}

// The write letter alone decides whether the device is writable: '\0' leaves the write format null
// and the value kind None together, so the three cannot disagree. AT and CTC are read-only this
// way, while PCTC has the same format as CTC but passes 'S' and can be written.
constexpr DeviceRow word32(DeviceCode code, const char* format, ReplyItem reply, char write_letter) {
    const bool writable = write_letter != '\0';
    return DeviceRow{code_of(code),
                     DeviceClass::Word32,
                     {format, N::Address},
                     writable ? DeviceField{format, N::Address} : NoField,
                     NoField,
                     false,
                     ReadItem::Value32,
                     reply,
                     DefaultLimit,
                     write_letter,
                     writable ? WriteValue::Value32 : WriteValue::None,
                     NoForceWord};
}

// Written as whole words but read bit by bit, so the read limit of 48 items covers three channels.
// The read format needs two conversions and the write format one, to match their number kinds: MR
// channel 10 from bit 0 reads as " MR01000" and writes as " MR01000.U", from 10 x 100.
constexpr DeviceRow relay_word(DeviceCode code, const char* read_format, const char* write_format) {
    return DeviceRow{code_of(code),
                     DeviceClass::Word16,
                     {read_format, N::AddressAndBit},
                     {write_format, N::AddressTimes100},
                     NoField,
                     false,
                     ReadItem::RelayBit,
                     Digit1,
                     DefaultLimit,
                     'R',
                     WriteValue::Word16,
                     NoForceWord};
}

// The read format takes channel and bit separately, the force format one combined number, and both
// must spell the same relay: MR channel 10, bit 7 gives " MR01007" and, from 10 x 100 + 7,
// "MR01007".
constexpr DeviceRow relay_bit(DeviceCode code, const char* read_format, const char* force_format) {
    return DeviceRow{code_of(code),
                     DeviceClass::WordBit,
                     {read_format, N::AddressAndBit},
                     NoField,
                     {force_format, N::AddressTimes100PlusBit},
                     false,
                     ReadItem::RelayBit,
                     Digit1,
                     RelayBitLimit,
                     '\0',
                     WriteValue::None,
                     NoForceWord};
}

// Only the start bit reaches the text; the start address is not part of either field. Timer
// contact 12 gives " T0012" to read and "T0012" to force.
constexpr DeviceRow contact(DeviceCode code, const char* read_format, const char* force_format) {
    return DeviceRow{code_of(code),          DeviceClass::Contact,
                     {read_format, N::Bit},  NoField,
                     {force_format, N::Bit}, false,
                     ReadItem::ContactBit,   ContactState,
                     ContactLimit,           '\0',
                     WriteValue::None,       NoForceWord};
}

// The read field names the whole word and leaves the bit number out, since the reply carries the
// word. There is no force field, yet accepts_force holds because the force word is set. For DM
// that word is code 0, so 0 could not serve as the "no force word" mark.
constexpr DeviceRow bit_of_word(DeviceCode code, const char* read_format, DeviceCode word) {
    return DeviceRow{code_of(code),
                     DeviceClass::WordBit,
                     {read_format, N::Address},
                     NoField,
                     NoField,
                     false,
                     ReadItem::WordOfBit,
                     Digits5,
                     DefaultLimit,
                     '\0',
                     WriteValue::None,
                     code_of(word)};
}

// Counts here are 16-bit items, but commands and replies go by register: 7 items make 4 registers
// and a reply of 4 x 11 + 1 = 45 characters, and the limit of 48 items is 24 registers.
constexpr DeviceRow zd(DeviceCode code, const char* format) {
    return DeviceRow{code_of(code),
                     DeviceClass::Word32,
                     {format, N::Address},
                     {format, N::Address},
                     NoField,
                     true,
                     ReadItem::ZdWord,
                     Digits10,
                     DefaultLimit,
                     'R',
                     WriteValue::ZdPair,
                     NoForceWord};
}

// Word and bit merge into one hexadecimal number: word 0x3F, bit 7 is 0x3F x 16 + 7 = 0x3F7, sent
// as "B03F7". The read limit is 48 bits, not the 64 of the other relay bits.
constexpr DeviceRow b_bit(DeviceCode code) {
    return DeviceRow{code_of(code),
                     DeviceClass::WordBit,
                     {" B%.4llX", N::AddressTimes16PlusBit},
                     NoField,
                     {"B%.4llX", N::AddressTimes16PlusBit},
                     false,
                     ReadItem::RelayBit,
                     Digit1,
                     DefaultLimit,
                     '\0',
                     WriteValue::None,
                     NoForceWord};
}

// Word devices 0 to 21 in rows 0 to 21, bit devices 128 to 138 in rows 22
// to 32.
inline constexpr DeviceRow table[] = {
    word16(D::Dm, " DM%.5llu"),
    word16(D::Cm, " CM%.5llu"),
    word16(D::Tm, " TM%.3llu"),
    word16(D::Em, " EM%.5llu"),
    word16(D::Fm, " FM%.5llu"),
    word16(D::Z, " Z%.2llu"),
    word32(D::At, " AT%llu", Digits10, '\0'),
    word32(D::Cth, " CTH%llu", SetValue, 'R'),
    word32(D::Pctc, " CTC%llu", SetValue, 'S'),
    word32(D::Pt, " T%.4llu", SetValue, 'S'),
    word32(D::Pc, " C%.4llu", SetValue, 'S'),
    word32(D::Ctc, " CTC%llu", SetValue, '\0'),
    word32(D::T, " T%.4llu", CurrentValue, 'R'),
    word32(D::C, " C%.4llu", CurrentValue, 'R'),
    word16(D::W, " W%.4llX"),
    word16(D::Vm, " VM%.4llu"),
    zd(D::Zd, " Z%.2llu.D"),
    word16(D::Zf, " ZF%.6llu"),
    relay_word(D::CrWord, " CR%.2llu%.2llu", " CR%.4llu.U"),
    relay_word(D::MrWord, " MR%.3llu%.2llu", " MR%.5llu.U"),
    relay_word(D::LrWord, " LR%.3llu%.2llu", " LR%.5llu.U"),
    relay_word(D::RWord, " %.3llu%.2llu", " R%.5llu.U"),

    relay_bit(D::Cr, " CR%.2llu%.2llu", "CR%.4llu"),
    relay_bit(D::Mr, " MR%.3llu%.2llu", "MR%.5llu"),
    relay_bit(D::Lr, " LR%.3llu%.2llu", "LR%.5llu"),
    relay_bit(D::R, " %.3llu%.2llu", "R%.5llu"),
    contact(D::CtcContact, " CTC%llu", "CTC%llu"),
    contact(D::TContact, " T%.4llu", "T%.4llu"),
    contact(D::CContact, " C%.4llu", "C%.4llu"),
    bit_of_word(D::DmBit, " DM%.5llu", DeviceCode::Dm),
    bit_of_word(D::EmBit, " EM%.5llu", DeviceCode::Em),
    bit_of_word(D::FmBit, " FM%.5llu", DeviceCode::Fm),
    b_bit(D::B),
};

}  // namespace device_rows

// A reference keeps the array type, which the sizeof in DeviceRowCount relies on; a pointer would
// give a wrong count.
inline constexpr const auto& device_table = device_rows::table;

constexpr size_t DeviceRowCount = sizeof device_table / sizeof device_table[0];
constexpr size_t FirstBitDeviceRow = LastWordDeviceCode + 1;

// The row index of a code, or DeviceRowCount for an invalid code. The
// table's compile-time checks use the index: under -fsanitize=null (g++) a
// comparison of a table address with null is no longer a constant
// expression.
constexpr size_t device_row_index(uint16_t code) {
    // The code is used directly as the row index, so the rows must stay in code order without
    // gaps; a row added or moved in the table would shift every later device.
    if (code <= LastWordDeviceCode) {
        return code;
    }
    if (code >= FirstBitDeviceCode && code <= LastBitDeviceCode) {
        // Skips the unused codes 22 to 127: code 128 gives row 22 and code 138 gives 22 + 10 = 32,
        // the last row.
        return FirstBitDeviceRow + (code - FirstBitDeviceCode);
    }
    return DeviceRowCount;
}

// The row of a code, or null for an invalid code.
constexpr const DeviceRow* find_device(uint16_t code) {
    // Code 22 gets index 33, equal to the row count, and so null. The catalogue builders
    // dereference the result unchecked, but they run at compile time, where a null row would stop
    // the build.
    const size_t index = device_row_index(code);
    return index < DeviceRowCount ? &device_table[index] : nullptr;
}

}  // namespace kv
