#include "devices/render_device_field.h"

#include <cstdio>

#include "devices/device_table.h"

namespace kv {
namespace {

struct FieldNumbers {
    unsigned long long first;
    unsigned long long second;
};

// first = A x address_factor + b x bit_factor; second = b when the field
// prints the bit as a number of its own.
struct NumberRecipe {
    uint8_t address_factor;
    uint8_t bit_factor;
    bool bit_second;
};

// Indexed by FieldNumber.
constexpr NumberRecipe number_recipes[] = {
    {1, 0, false},    // Address
    {0, 1, false},    // Bit
    {1, 0, true},     // AddressAndBit
    {100, 0, false},  // AddressTimes100
    {100, 1, false},  // AddressTimes100PlusBit
    {16, 1, false},   // AddressTimes16PlusBit
};
static_assert(sizeof number_recipes / sizeof number_recipes[0] ==
                  static_cast<size_t>(FieldNumber::AddressTimes16PlusBit) + 1,
              "one recipe per kind of field number");

// Computed in 64 bits: A x 100 + b of any 32-bit A is exact.
FieldNumbers numbers_for(FieldNumber number, uint32_t start_address, uint16_t start_bit) {
    const NumberRecipe& recipe = number_recipes[static_cast<size_t>(number)];
    const unsigned long long a = start_address;
    const unsigned long long b = start_bit;
    return {a * recipe.address_factor + b * recipe.bit_factor, recipe.bit_second ? b : 0};
}

bool single_item_form(const DeviceRow& row, FieldColumn column, uint32_t items) {
    if (column == FieldColumn::Force) {
        return true;
    }
    const uint32_t units = command_units(row, items);
    // A read of no items still names one element; a write of none, and ZD
    // in either column, says the count 0.
    return units == 1 || (units == 0 && column == FieldColumn::Read && !row.counts_registers);
}

// Appends formatted text at out + length; false when it does not fit with
// its NUL.
bool append(char* out, size_t size, size_t& length, const char* format, unsigned long long first,
            unsigned long long second) {
    const int written = std::snprintf(out + length, size - length, format, first, second);
    if (written < 0 || static_cast<size_t>(written) >= size - length) {
        return false;
    }
    length += static_cast<size_t>(written);
    return true;
}

int fail(char* out, size_t size) {
    if (size > 0) {
        out[0] = '\0';
    }
    return -1;
}

}  // namespace

int render_device_field(char* out, size_t size, uint16_t code, FieldColumn column, uint32_t start_address,
                        uint16_t start_bit, uint32_t items) {
    const DeviceRow* row = find_device(code);
    if (row == nullptr || row->field(column).format == nullptr || size == 0) {
        return fail(out, size);
    }
    const DeviceField& field = row->field(column);
    const FieldNumbers numbers = numbers_for(field.number, start_address, start_bit);
    size_t length = 0;
    if (single_item_form(*row, column, items)) {
        if (!append(out, size, length, field.format, numbers.first, numbers.second)) {
            return fail(out, size);
        }
    } else {
        const unsigned long long count = command_units(*row, items);
        if (!append(out, size, length, "S", 0, 0) ||
            !append(out, size, length, field.format, numbers.first, numbers.second) ||
            !append(out, size, length, " %llu", count, 0)) {
            return fail(out, size);
        }
    }
    return static_cast<int>(length);
}

}  // namespace kv
