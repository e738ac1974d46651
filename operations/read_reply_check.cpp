#include "operations/read_reply_check.h"

#include "devices/device_table.h"

namespace kv {
namespace {

constexpr char ItemSeparator = ' ';
constexpr char FieldSeparator = ',';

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
