#include "operations/read_reply_check.h"

#include "devices/device_table.h"

namespace kv {
namespace {

constexpr char ItemSeparator = ' ';
constexpr char FieldSeparator = ',';
constexpr uint32_t MostDigits = 10;  // a 32-bit value's field

constexpr bool is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The field's digits as a number; 64 bits hold every ten-digit text, so a
// value beyond 32 bits shows as such instead of wrapping.
constexpr bool field_is_sound(const char* field, const ReplyItem& item) {
    uint64_t value = 0;
    for (uint32_t index = 0; index < item.digits; ++index) {
        if (!is_digit(field[index])) {
            return false;
        }
        value = value * 10u + static_cast<uint64_t>(field[index] - '0');
    }
    return value <= item.largest;
}

constexpr bool unit_is_sound(const char* unit, const ReplyItem& item, bool last) {
    for (const uint8_t comma : item.commas) {
        if (comma != 0 && unit[comma] != FieldSeparator) {
            return false;
        }
    }
    // The last unit's separator is the CR of the line end.
    return field_is_sound(unit + item.first, item) && (last || unit[item.stride - 1] == ItemSeparator);
}

// Every layout is checkable as written: the field and the commas lie inside
// the item text and apart, and the largest value has as many digits as the
// field or fewer.
constexpr bool layout_is_sound(const ReplyItem& item) {
    uint64_t room = 1;
    for (uint32_t index = 0; index < item.digits; ++index) {
        room *= 10u;
    }
    bool commas_apart = true;
    for (const uint8_t comma : item.commas) {
        const bool in_field = comma >= item.first && comma < item.first + item.digits;
        commas_apart = commas_apart && (comma == 0 || (comma + 1u < item.stride && !in_field));
    }
    return item.digits > 0 && item.digits <= MostDigits && item.first + item.digits < item.stride &&
           item.largest < room && commas_apart;
}

constexpr bool every_layout_is_sound() {
    for (const DeviceRow& row : device_table) {
        if (!layout_is_sound(row.reply)) {
            return false;
        }
    }
    return true;
}
static_assert(every_layout_is_sound(), "every reply layout can be checked as it stands");

}  // namespace

bool read_reply_is_sound(const DeviceRow& row, uint32_t items, const char* reply, uint16_t length) {
    if (length != read_reply_length(row, items)) {
        return false;
    }
    const uint32_t units = command_units(row, items);
    for (uint32_t unit = 0; unit < units; ++unit) {
        if (!unit_is_sound(reply + unit * row.reply.stride, row.reply, unit + 1 == units)) {
            return false;
        }
    }
    return true;
}

}  // namespace kv
