#include "client/device_table.h"

#include <iterator>

namespace kvclient {

namespace {

using K = DeviceKind;

// code, mnemonic, kind, read, write, force, hex, float, description
constexpr DeviceInfo device_table[] = {
    {0, "DM", K::Word16, true, true, false, false, true, "data memory"},
    {1, "CM", K::Word16, true, true, false, false, true, "control memory"},
    {2, "TM", K::Word16, true, true, false, false, true, "temporary data memory"},
    {3, "EM", K::Word16, true, true, false, false, true, "extended data memory"},
    {4, "FM", K::Word16, true, true, false, false, true, "file register"},
    {5, "Z", K::Word16, true, true, false, false, true, "index register"},
    {6, "AT", K::Word32, true, false, false, false, false, "digital trimmer"},
    {7, "CTH", K::Word32, true, true, false, false, false, "high-speed counter value"},
    {8, "PCTC", K::Word32, true, true, false, false, false, "high-speed counter comparator set value"},
    {9, "PT", K::Word32, true, true, false, false, false, "timer set value"},
    {10, "PC", K::Word32, true, true, false, false, false, "counter set value"},
    {11, "CTC", K::Word32, true, false, false, false, false, "high-speed counter comparator value"},
    {12, "T", K::Word32, true, true, false, false, false, "timer current value"},
    {13, "C", K::Word32, true, true, false, false, false, "counter current value"},
    {14, "W", K::Word16, true, true, false, true, true, "link register"},
    {15, "VM", K::Word16, true, true, false, false, true, "work memory"},
    {16, "ZD", K::Word32, true, true, false, false, true, "index register as a double word"},
    {17, "ZF", K::Word16, true, true, false, false, true, "file register (ZF)"},
    {18, "CR", K::RelayWord, true, true, false, false, false, "control relays as words"},
    {19, "MR", K::RelayWord, true, true, false, false, false, "internal auxiliary relays as words"},
    {20, "LR", K::RelayWord, true, true, false, false, false, "latch relays as words"},
    {21, "R", K::RelayWord, true, true, false, false, false, "relays as words"},
    {128, "CR", K::RelayBit, true, false, true, false, false, "control relay"},
    {129, "MR", K::RelayBit, true, false, true, false, false, "internal auxiliary relay"},
    {130, "LR", K::RelayBit, true, false, true, false, false, "latch relay"},
    {131, "R", K::RelayBit, true, false, true, false, false, "relay"},
    {132, "CTC", K::Contact, true, false, true, false, false, "high-speed counter comparator contact"},
    {133, "T", K::Contact, true, false, true, false, false, "timer contact"},
    {134, "C", K::Contact, true, false, true, false, false, "counter contact"},
    {135, "DM", K::WordBit, true, false, true, false, false, "bit of a DM word"},
    {136, "EM", K::WordBit, true, false, true, false, false, "bit of an EM word"},
    {137, "FM", K::WordBit, true, false, true, false, false, "bit of an FM word"},
    {138, "B", K::RelayBit, true, false, true, true, false, "link relay"},
};

}  // namespace

const DeviceInfo* find_device(uint16_t code) {
    for (const DeviceInfo& info : device_table) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

const DeviceInfo* devices_begin() {
    return std::begin(device_table);
}
const DeviceInfo* devices_end() {
    return std::end(device_table);
}

bool is_bit_kind(DeviceKind kind) {
    return kind == DeviceKind::RelayBit || kind == DeviceKind::Contact || kind == DeviceKind::WordBit;
}

}  // namespace kvclient
