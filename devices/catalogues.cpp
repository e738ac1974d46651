// The catalogue exports: constant data, callable at any time.
#include "devices/catalogue_data.h"
#include "vexon/kv1000.h"

extern "C" int32_t GetWordDeviceTableLength(void) {
    return static_cast<int32_t>(kv::WordCatalogueEntries);
}

extern "C" const uint8_t* GetWordDeviceTable(void) {
    return kv::word_catalogue.data();
}

extern "C" int32_t GetBitDeviceTableLength(void) {
    return static_cast<int32_t>(kv::BitCatalogueEntries);
}

extern "C" const uint8_t* GetBitDeviceTable(void) {
    return kv::bit_catalogue.data();
}

// The host asks for indices 0 to 4 only; any other index gives 0 without
// reading past the table.
extern "C" uint8_t GetOptimizeTable(uint8_t index) {
    return index < sizeof kv::optimize_table ? kv::optimize_table[index] : 0;
}
