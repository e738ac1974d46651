/*
 * Holds the fixed device table and answers lookups by enum value, by the start of a text and for
 * the last bit of an area. The rows must stand in the order of the Device enum, since device_info
 * uses the enum value as the index. match_mnemonic walks a separate order and fetches each row
 * through device_info, so both tables have to be extended together. The rows are static, so
 * pointers and references to them stay valid for the whole run.
 */
#include "sim/device_table.h"

namespace kv::sim {
namespace {

// Ranges: a KV-1000 class controller, taken generously. Indexed by Device.
constexpr DeviceInfo devices[DeviceCount] = {
    {Device::DM, "DM", DeviceKind::Word, 0, 65534, false, 5},
    {Device::CM, "CM", DeviceKind::Word, 0, 11998, false, 5},
    {Device::TM, "TM", DeviceKind::Word, 0, 511, false, 3},
    {Device::EM, "EM", DeviceKind::Word, 0, 65534, false, 5},
    {Device::FM, "FM", DeviceKind::Word, 0, 32767, false, 5},
    {Device::ZF, "ZF", DeviceKind::Word, 0, 131071, false, 6},
    {Device::W, "W", DeviceKind::Word, 0, 0x3FFF, true, 4},
    {Device::VM, "VM", DeviceKind::Word, 0, 9499, false, 4},
    {Device::Z, "Z", DeviceKind::Register, 1, 12, false, 2},
    {Device::AT, "AT", DeviceKind::Trimmer, 0, 7, false, 1},
    {Device::CTH, "CTH", DeviceKind::HighSpeedCounter, 0, 1, false, 1},
    {Device::CTC, "CTC", DeviceKind::Comparator, 0, 3, false, 1},
    {Device::T, "T", DeviceKind::TimerCounter, 0, 3999, false, 4},
    {Device::C, "C", DeviceKind::TimerCounter, 0, 3999, false, 4},
    {Device::CR, "CR", DeviceKind::Relay, 0, 79, false, 4},
    {Device::MR, "MR", DeviceKind::Relay, 0, 999, false, 5},
    {Device::LR, "LR", DeviceKind::Relay, 0, 999, false, 5},
    {Device::R, "R", DeviceKind::Relay, 0, 599, false, 5},
    {Device::B, "B", DeviceKind::BitArea, 0, 0x3FFF, true, 4},
};

// Longest first, so that a short mnemonic never takes a longer one's text.
constexpr Device match_order[] = {Device::CTH, Device::CTC, Device::DM, Device::CM, Device::TM,
                                  Device::EM,  Device::FM,  Device::ZF, Device::VM, Device::CR,
                                  Device::MR,  Device::LR,  Device::AT, Device::Z,  Device::T,
                                  Device::C,   Device::W,   Device::B,  Device::R};
// This compares the number of entries only: it catches a device left out, but not one listed twice
// in place of another.
static_assert(sizeof(match_order) / sizeof(match_order[0]) == DeviceCount);

}  // namespace

const DeviceInfo& device_info(Device device) {
    return devices[static_cast<size_t>(device)];
}

const DeviceInfo* match_mnemonic(std::string_view text, size_t* length) {
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        *length = 0;
        return &device_info(Device::R);
    }
    for (Device device : match_order) {
        const DeviceInfo& info = device_info(device);
        std::string_view mnemonic(info.mnemonic);
        // substr stops at the end of the text, so a text shorter than the mnemonic just compares
        // unequal. The comparison is case-sensitive.
        if (text.substr(0, mnemonic.size()) == mnemonic) {
            *length = mnemonic.size();
            return &info;
        }
    }
    return nullptr;
}

uint32_t last_bit_index(const DeviceInfo& info) {
    // For B, last is already a bit number. For relays it is a channel: MR with last channel 999
    // gives 1000 x 16 - 1 = 15999.
    return info.kind == DeviceKind::BitArea ? info.last : (info.last + 1) * 16 - 1;
}

}  // namespace kv::sim
