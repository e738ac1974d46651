// The device catalogues handed to the host: 3 bytes per device, packed.
// The bytes that describe a device follow from its row of the device table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "devices/device_table.h"

namespace kv {

constexpr size_t CatalogueEntrySize = 3;

// Listed in this order. ZF and the relay words (17 to 21) and B (138) are
// accepted by the operations all the same.
constexpr DeviceCode word_catalogue_devices[] = {
    DeviceCode::Dm, DeviceCode::Cm,  DeviceCode::Tm,   DeviceCode::Em, DeviceCode::Fm, DeviceCode::Z,
    DeviceCode::At, DeviceCode::Cth, DeviceCode::Pctc, DeviceCode::Pt, DeviceCode::Pc, DeviceCode::Ctc,
    DeviceCode::T,  DeviceCode::C,   DeviceCode::W,    DeviceCode::Vm, DeviceCode::Zd,
};
constexpr DeviceCode bit_catalogue_devices[] = {
    DeviceCode::Cr,       DeviceCode::Mr,       DeviceCode::Lr,    DeviceCode::R,     DeviceCode::CtcContact,
    DeviceCode::TContact, DeviceCode::CContact, DeviceCode::DmBit, DeviceCode::EmBit, DeviceCode::FmBit,
};

constexpr size_t WordCatalogueEntries = sizeof word_catalogue_devices / sizeof word_catalogue_devices[0];
constexpr size_t BitCatalogueEntries = sizeof bit_catalogue_devices / sizeof bit_catalogue_devices[0];

constexpr uint8_t WordEntryByte2 = 1;
constexpr uint8_t BitEntryByte2 = 16;

// Byte 3 of a word entry: the element width in 16-bit words.
constexpr uint8_t word_width(DeviceClass device_class) {
    return device_class == DeviceClass::Word32 ? 2 : 1;
}

// Byte 3 of a bit entry: 16 for bits addressed as a word and a bit in it,
// 0 for contacts addressed by one plain number.
constexpr uint8_t bit_addressing(DeviceClass device_class) {
    return device_class == DeviceClass::WordBit ? 16 : 0;
}

constexpr std::array<uint8_t, WordCatalogueEntries * CatalogueEntrySize> build_word_catalogue() {
    std::array<uint8_t, WordCatalogueEntries * CatalogueEntrySize> bytes{};
    for (size_t entry = 0; entry < WordCatalogueEntries; ++entry) {
        const DeviceRow& row = *find_device(code_of(word_catalogue_devices[entry]));
        bytes[entry * CatalogueEntrySize] = static_cast<uint8_t>(row.code);
        bytes[entry * CatalogueEntrySize + 1] = WordEntryByte2;
        bytes[entry * CatalogueEntrySize + 2] = word_width(row.device_class);
    }
    return bytes;
}

constexpr std::array<uint8_t, BitCatalogueEntries * CatalogueEntrySize> build_bit_catalogue() {
    std::array<uint8_t, BitCatalogueEntries * CatalogueEntrySize> bytes{};
    for (size_t entry = 0; entry < BitCatalogueEntries; ++entry) {
        const DeviceRow& row = *find_device(code_of(bit_catalogue_devices[entry]));
        bytes[entry * CatalogueEntrySize] = static_cast<uint8_t>(row.code);
        bytes[entry * CatalogueEntrySize + 1] = BitEntryByte2;
        bytes[entry * CatalogueEntrySize + 2] = bit_addressing(row.device_class);
    }
    return bytes;
}

inline constexpr std::array<uint8_t, WordCatalogueEntries* CatalogueEntrySize> word_catalogue =
    build_word_catalogue();
inline constexpr std::array<uint8_t, BitCatalogueEntries* CatalogueEntrySize> bit_catalogue =
    build_bit_catalogue();

// Parameters for the host's own use; the driver reads none of them.
inline constexpr uint8_t optimize_table[] = {8, 1, 4, 4, 1};

}  // namespace kv
