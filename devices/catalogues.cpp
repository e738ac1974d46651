#include "vexon/kv1000.h"

// Not built yet: the catalogues are empty.
extern "C" int32_t GetWordDeviceTableLength(void) { return 0; }
extern "C" const uint8_t* GetWordDeviceTable(void) { return nullptr; }
extern "C" int32_t GetBitDeviceTableLength(void) { return 0; }
extern "C" const uint8_t* GetBitDeviceTable(void) { return nullptr; }
extern "C" uint8_t GetOptimizeTable(uint8_t /*index*/) { return 0; }
