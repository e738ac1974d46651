#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vexon/kv1000.h"

namespace {

std::vector<uint8_t> bytes_of(const uint8_t* table, int32_t entries) {
    return std::vector<uint8_t>(table, table + entries * 3);
}

TEST(Catalogues, WordCatalogueListsSeventeenDevicesWithTheirWidths) {
    ASSERT_EQ(GetWordDeviceTableLength(), 17);
    const std::vector<uint8_t> expected = {
        0,  1, 1, 1,  1, 1, 2,  1, 1, 3,  1, 1, 4,  1, 1, 5,  1, 1,  // DM CM TM EM FM Z
        6,  1, 2, 7,  1, 2, 8,  1, 2, 9,  1, 2, 10, 1, 2, 11, 1, 2,  // AT CTH PCTC PT PC CTC
        12, 1, 2, 13, 1, 2, 14, 1, 1, 15, 1, 1, 16, 1, 2,            // T C W VM ZD
    };
    EXPECT_EQ(bytes_of(GetWordDeviceTable(), GetWordDeviceTableLength()), expected);
}

TEST(Catalogues, BitCatalogueListsTenDevicesWithTheirAddressing) {
    ASSERT_EQ(GetBitDeviceTableLength(), 10);
    const std::vector<uint8_t> expected = {
        128, 16, 16, 129, 16, 16, 130, 16, 16, 131, 16, 16,  // CR MR LR R
        132, 16, 0,  133, 16, 0,  134, 16, 0,                // CTC T C contacts
        135, 16, 16, 136, 16, 16, 137, 16, 16,               // bits of DM EM FM
    };
    EXPECT_EQ(bytes_of(GetBitDeviceTable(), GetBitDeviceTableLength()), expected);
}

TEST(Catalogues, OptimizeTableHasFiveEntriesAndZeroBeyond) {
    const uint8_t expected[5] = {8, 1, 4, 4, 1};
    for (uint32_t index = 0; index <= 255; ++index) {
        EXPECT_EQ(GetOptimizeTable(static_cast<uint8_t>(index)), index < 5 ? expected[index] : 0)
            << "index " << index;
    }
}

}  // namespace
