// The controller's devices as the simulator holds them: mnemonic, kind of
// element and the range of numbers that the simulated controller accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv::sim {

enum class Device : uint8_t { DM, CM, TM, EM, FM, ZF, W, VM, Z, AT, CTH, CTC, T, C, CR, MR, LR, R, B };
constexpr size_t DeviceCount = 19;

// How a device's elements are stored and shown in replies.
enum class DeviceKind : uint8_t {
    Word,              // 16-bit words: DM, CM, TM, EM, FM, ZF, W, VM
    Register,          // 32-bit index registers Z: a 16-bit access is the low half, ".D" the whole
    Trimmer,           // read-only 32-bit values: AT
    HighSpeedCounter,  // 32-bit counter values: CTH
    Comparator,        // set value and contact; the current value is that of its counter: CTC
    TimerCounter,      // current value, set value and contact: T, C
    Relay,             // channels of 16 relays, numbered channel x 100 + bit: CR, MR, LR, R
    BitArea,           // single bits numbered in hexadecimal, stored 16 to a word: B
};

struct DeviceInfo {
    Device device;
    const char* mnemonic;
    DeviceKind kind;
    // Numbers the controller accepts: words, registers, values, channels
    // (relays) or bits (B).
    uint32_t first;
    uint32_t last;
    bool hex;        // number written in upper-case hexadecimal
    uint8_t digits;  // digits of the number in canonical text (saved memory files)
};

const DeviceInfo& device_info(Device device);

// The device whose mnemonic begins `text`, longest mnemonic first (so "CTH"
// wins over "C"), with the mnemonic's length; null if none. A text that
// starts with a digit names the R relays, which commands may write without
// letters: then the length is 0.
const DeviceInfo* match_mnemonic(std::string_view text, size_t* length);

// Highest bit index of a relay device or of B (relays: channel x 16 + bit).
uint32_t last_bit_index(const DeviceInfo& info);

}  // namespace kv::sim
