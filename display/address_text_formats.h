// The names and formats of the address text that the host shows for a
// request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Word devices are named by index (the low five bits of the code) below 22,
// bit devices below 11.
inline constexpr const char* word_device_names[] = {
    "DM-",  "CM-", "TM-", "EM-", "FM-", "Z-",  "AT-", "CTH-", "PCTC-", "PT-", "PC-",
    "CTC-", "T-",  "C-",  "W-",  "VM-", "ZD-", "ZF-", "CR-",  "MR-",   "LR-", "R-",
};
inline constexpr const char* bit_device_names[] = {
    "CR-", "MR-", "LR-", "R-", "CTC-", "T-", "C-", "DM-", "EM-", "FM-", "B-",
};
constexpr size_t NamedWordDevices = sizeof word_device_names / sizeof word_device_names[0];
constexpr size_t NamedBitDevices = sizeof bit_device_names / sizeof bit_device_names[0];

// How a device's address is shown.
enum class TextCase : uint8_t {
    UnnamedWord,  // index outside the word names
    WordDecimal,
    WordHex,     // W: link registers are numbered in hexadecimal
    UnnamedBit,  // index outside the bit names
    RelayBit,    // CR, MR, LR, R: channel and two-digit bit
    BitOfWord,   // bits of DM, EM, FM: word and bit
    LinkBit,     // B: the bit number in hexadecimal
    PlainBit,    // contacts, and named indices of other bit codes: the bit number
};
constexpr size_t TextCaseCount = static_cast<size_t>(TextCase::PlainBit) + 1;

// Bit codes 128 to 138 in order.
inline constexpr TextCase bit_device_cases[] = {
    TextCase::RelayBit,  TextCase::RelayBit,  TextCase::RelayBit, TextCase::RelayBit,
    TextCase::PlainBit,  TextCase::PlainBit,  TextCase::PlainBit, TextCase::BitOfWord,
    TextCase::BitOfWord, TextCase::BitOfWord, TextCase::LinkBit,
};

// The arguments a format takes, in order.
enum class TextArguments : uint8_t {
    IndexAddress,     // int, int
    IndexAddressBit,  // int, int, int
    NameAddress,      // name, long
    NameAddressHex,   // name, unsigned long
    NameAddressBit,   // name, long, long
    NameBit,          // name, long
    NameBitHex,       // name, unsigned long
};

struct TextFormat {
    const char* format;
    TextArguments arguments;
};

// Row: TextCase; column 0 for a bit request (data type 1), 1 for any other.
inline constexpr TextFormat text_formats[TextCaseCount][2] = {
    /* UnnamedWord */ {{"WORDDEV %d: Word %d", TextArguments::IndexAddress},
                       {"WORDDEV %d: Word %d", TextArguments::IndexAddress}},
    /* WordDecimal */ {{"%s [%ld]", TextArguments::NameAddress}, {"%s [%ld]", TextArguments::NameAddress}},
    /* WordHex */ {{"%s [%lX]", TextArguments::NameAddressHex}, {"%s [%lX]", TextArguments::NameAddressHex}},
    /* UnnamedBit */
    {{"BITDEV %d: Word %d, Bit %d", TextArguments::IndexAddressBit},
     {"BITDEV %d: Word %d, Bit %d", TextArguments::IndexAddressBit}},
    /* RelayBit */ {{"%s %ld%02ld", TextArguments::NameAddressBit}, {"%s [%ld]", TextArguments::NameAddress}},
    /* BitOfWord */ {{"%s %ld%ld", TextArguments::NameAddressBit}, {"%s [%ld]", TextArguments::NameAddress}},
    /* LinkBit */ {{"%s %lx", TextArguments::NameBitHex}, {"%s [%lx]", TextArguments::NameBitHex}},
    /* PlainBit */ {{"%s %ld", TextArguments::NameBit}, {"%s [%ld]", TextArguments::NameBit}},
};

// The text is built here before it is cut to the caller's size; the
// longest text, with a 24-bit address and a 16-bit bit, is 35 characters.
constexpr size_t AddressTextBufferSize = 100;

}  // namespace kv
