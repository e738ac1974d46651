// Compile-time checks of the device table. The field formats are not string
// literals at their point of use, so the compiler cannot match their
// conversions against the arguments; these checks do it once, here.
#include <cstddef>

#include "devices/device_table.h"

namespace kv {
namespace {

constexpr int arguments_of(FieldNumber number) {
    return number == FieldNumber::AddressAndBit ? 2 : 1;
}

constexpr bool is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}

// Counts the conversions of a format, or gives -1 when one of them is not
// "%" [0-9.]* "ll" ("u" | "X"), the only kind the renderer passes.
constexpr int unsigned_long_long_conversions(const char* format) {
    int conversions = 0;
    for (size_t i = 0; format[i] != '\0'; ++i) {
        if (format[i] != '%') {
            continue;
        }
        ++i;
        while (is_digit(format[i]) || format[i] == '.') {
            ++i;
        }
        if (format[i] != 'l' || format[i + 1] != 'l' || (format[i + 2] != 'u' && format[i + 2] != 'X')) {
            return -1;
        }
        i += 2;
        ++conversions;
    }
    return conversions;
}

constexpr bool field_is_sound(const DeviceField& field, bool leading_blank) {
    if (field.format == nullptr) {
        return true;
    }
    return unsigned_long_long_conversions(field.format) == arguments_of(field.number) &&
           (field.format[0] == ' ') == leading_blank;
}

// A reply layout is checkable as written: the taken field and the commas
// lie inside the item text and apart, the field has at most the ten digits
// of a 32-bit value, and the largest value has as many digits as the field
// or fewer.
constexpr bool reply_layout_is_sound(const ReplyItem& item) {
    uint64_t room = 1;
    for (uint32_t index = 0; index < item.digits; ++index) {
        room *= 10u;
    }
    bool commas_apart = true;
    for (const uint8_t comma : item.commas) {
        const bool in_field = comma >= item.first && comma < item.first + item.digits;
        commas_apart = commas_apart && (comma == 0 || (comma + 1u < item.stride && !in_field));
    }
    return item.digits > 0 && item.digits <= 10 && item.first + item.digits < item.stride &&
           item.largest < room && commas_apart;
}

constexpr bool row_is_sound(size_t index) {
    const DeviceRow& row = device_table[index];
    const bool writable = row.write.format != nullptr;
    const bool write_facts_agree = writable == (row.write_letter != '\0') &&
                                   writable == (row.write_value != WriteValue::None) &&
                                   (!writable || row.write_letter == 'R' || row.write_letter == 'S');
    // A bit of a word is forced by reading and rewriting a writable 16-bit
    // word device, never by a set/reset command as well.
    const size_t word = row.force_word == NoForceWord ? DeviceRowCount : device_row_index(row.force_word);
    const bool force_facts_agree = row.force_word == NoForceWord
                                       ? true
                                       : row.force.format == nullptr && word < DeviceRowCount &&
                                             device_table[word].device_class == DeviceClass::Word16 &&
                                             accepts_write(device_table[word]);
    return device_row_index(row.code) == index && row.read.format != nullptr &&
           field_is_sound(row.read, true) && field_is_sound(row.write, true) &&
           field_is_sound(row.force, false) && write_facts_agree && force_facts_agree &&
           reply_layout_is_sound(row.reply) && row.read_limit > 0 &&
           row.counts_registers == (row.read_item == ReadItem::ZdWord);
}

// The receiver takes replies of at most this many characters.
constexpr uint32_t LongestReply = 1200;

constexpr bool table_is_sound() {
    for (size_t index = 0; index < DeviceRowCount; ++index) {
        const DeviceRow& row = device_table[index];
        if (!row_is_sound(index) || read_reply_length(row, row.read_limit) > LongestReply) {
            return false;
        }
    }
    return DeviceRowCount == (LastWordDeviceCode + 1) + (LastBitDeviceCode - FirstBitDeviceCode + 1);
}

static_assert(
    table_is_sound(),
    "every device row is complete, its formats match its numbers and its reply layout can be checked");

}  // namespace
}  // namespace kv
