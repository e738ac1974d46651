// Compile-time checks of the device table: what every lookup in it relies on.
#include "client/device_table.h"

namespace kvclient {
namespace {

constexpr bool same_form_twice(size_t index) {
    const DeviceInfo& row = device_table[index];
    for (size_t other = 0; other < index; ++other) {
        if (device_table[other].mnemonic == row.mnemonic &&
            form_of(device_table[other].kind) == form_of(row.kind)) {
            return true;
        }
    }
    return false;
}

constexpr bool row_is_sound(size_t index) {
    const DeviceInfo& row = device_table[index];
    // Codes ascend, so word devices come first; catalogue entries hold the
    // code in one byte.
    const bool ordered = index == 0 || device_table[index - 1].code < row.code;
    const bool catalogue_code = !row.catalogued || row.code <= 0xFF;
    // A mnemonic names one device in each form, so an address names exactly one.
    const bool one_per_form = !same_form_twice(index) && !row.mnemonic.empty();
    // A ".U" word, a ".n" bit or a contact is a view of a plain device with its mnemonic.
    const bool has_plain = form_of(row.kind) == AddressForm::Plain ||
                           device_index(row.mnemonic, AddressForm::Plain) < device_count;
    // A suffixed memory-file name leads back to this device only.
    const bool file_name_unique =
        row.file.suffix.empty() || file_suffix_index(row.file.mnemonic, row.file.suffix) == index;
    // A dump says why it cannot write a device with no memory-file form;
    // a bit of a word is dumped as its word.
    const bool dump_explained = !row.file.mnemonic.empty() || row.kind == DeviceKind::WordBit
                                    ? row.no_file_why.empty()
                                    : !row.no_file_why.empty();
    const bool operations = row.readable && !(row.writable && is_bit_kind(row.kind)) &&
                            row.forcible == is_bit_kind(row.kind) &&
                            (!row.allows_float || !is_bit_kind(row.kind));
    // Relay hints name an address of the device in its own form.
    const bool relay_hint =
        (row.kind != DeviceKind::RelayWord && !(row.kind == DeviceKind::RelayBit && !row.hex_number)) ||
        row.example.substr(0, row.mnemonic.size()) == row.mnemonic;
    return ordered && catalogue_code && one_per_form && has_plain && file_name_unique && dump_explained &&
           operations && relay_hint && row.first <= row.last && row.read_shape.items > 0 &&
           row.read_shape.item_characters > 0;
}

constexpr bool table_is_sound() {
    for (size_t index = 0; index < device_count; ++index) {
        if (!row_is_sound(index)) {
            return false;
        }
    }
    return true;
}

static_assert(table_is_sound(),
              "codes ascend, every address names one device, every memory-file name leads back to its "
              "device, and every row's operations, range and read shape are complete");

}  // namespace
}  // namespace kvclient
