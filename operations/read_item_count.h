// How many controller items a read request means. An item is what a read
// command counts: a 16-bit word, a 32-bit value or one bit, as the device's
// row says (ReadItem).
#pragma once

#include <cstdint>

#include "devices/device_row.h"

namespace kv {

// items = (count * multiplier + addend) / divisor; the addend rounds a
// partly requested 32-bit value up to a whole one.
struct ItemCount {
    bool accepted;
    uint8_t multiplier;
    uint8_t addend;
    uint8_t divisor;
};

namespace item_counts {

constexpr ItemCount Refused{false, 0, 0, 1};
constexpr ItemCount Items(uint8_t multiplier, uint8_t addend = 0, uint8_t divisor = 1) {
    return ItemCount{true, multiplier, addend, divisor};
}

constexpr uint8_t DataTypeColumns = 8;  // data types 0 to 7

// One rule per data type 0 to 7.
struct ItemCountRow {
    ItemCount by_type[DataTypeColumns];
};

// 16-bit words: a double word is two of them, a quad word four.
constexpr ItemCountRow Words{{Refused, Refused, Items(1), Items(2), Items(1), Refused, Refused, Items(4)}};

// Bits read one by one: type 1 counts bits, a word sixteen of them; type 4,
// counted in words everywhere else, is refused. (Type 1 on the relay words
// 18 to 21 never gets here: the address resolution refuses a bit type on a
// word device before the link is touched.)
constexpr ItemCountRow Bits{{Refused, Items(1), Items(16), Refused, Refused, Refused, Refused, Refused}};

// Indexed by ReadItem.
constexpr ItemCountRow table[] = {
    Words,  // Word16
    // Value32: words are paired into values, an odd last word taking a whole value.
    {{Refused, Refused, Items(1, 1, 2), Items(1), Items(1, 1, 2), Refused, Refused, Items(2)}},
    Words,  // ZdWord: counted in 16-bit words; its commands count registers of two
    Bits,   // RelayBit
    Bits,   // ContactBit
    // WordOfBit: a bit of a DM, EM or FM word is read as the whole word, so
    // the words to read are counted as for the word device itself. Types 3
    // and 7 read the words that hold the double or quad words asked for (2
    // and 4 words per element), type 5 (bytes) is refused as for the words.
    // Each word read is stored as 2 bytes, so the stores are exactly count x
    // 4 or count x 8 bytes: within the count elements of the data type.
    {{Refused, Items(1), Items(1), Items(2), Items(1), Refused, Refused, Items(4)}},
};

static_assert(sizeof table / sizeof table[0] == static_cast<unsigned>(ReadItem::WordOfBit) + 1,
              "one row per kind of read item");

}  // namespace item_counts

struct ReadItems {
    bool accepted;
    uint32_t items;
};

// The items a read of `count` elements of `data_type` means for the device
// of `row`, or not accepted when the read refuses that combination. In 32
// bits: a count of 65535 may mean more than a million bits.
constexpr ReadItems read_item_count(const DeviceRow& row, uint8_t data_type, uint16_t count) {
    if (data_type >= item_counts::DataTypeColumns) {
        return ReadItems{false, 0};
    }
    const ItemCount& rule = item_counts::table[static_cast<unsigned>(row.read_item)].by_type[data_type];
    if (!rule.accepted) {
        return ReadItems{false, 0};
    }
    return ReadItems{true, (static_cast<uint32_t>(count) * rule.multiplier + rule.addend) / rule.divisor};
}

}  // namespace kv
