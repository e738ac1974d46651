// The device codes a request names in IoArg.device_code.
#pragma once

#include <cstdint>

namespace kv {

// Word devices take 0 to 21, bit devices 128 to 138; every other code is
// invalid. Codes that share a command mnemonic (PT and T, PC and C, PCTC and
// CTC) differ in which value the driver reads or which letters it writes.
enum class DeviceCode : uint16_t {
    Dm = 0,       // data memory
    Cm = 1,       // control memory
    Tm = 2,       // temporary memory
    Em = 3,       // extended data memory
    Fm = 4,       // file memory
    Z = 5,        // index register, 16 bits
    At = 6,       // digital trimmer
    Cth = 7,      // high-speed counter
    Pctc = 8,     // set value of a high-speed counter comparator
    Pt = 9,       // set value of a timer
    Pc = 10,      // set value of a counter
    Ctc = 11,     // high-speed counter comparator value
    T = 12,       // current value of a timer
    C = 13,       // current value of a counter
    W = 14,       // link register (hexadecimal numbers)
    Vm = 15,      // work memory
    Zd = 16,      // index register as a double word
    Zf = 17,      // file register
    CrWord = 18,  // control relays, 16 at a time
    MrWord = 19,  // internal auxiliary relays, 16 at a time
    LrWord = 20,  // latch relays, 16 at a time
    RWord = 21,   // relays, 16 at a time

    Cr = 128,          // control relay bit
    Mr = 129,          // internal auxiliary relay bit
    Lr = 130,          // latch relay bit
    R = 131,           // relay bit
    CtcContact = 132,  // high-speed counter comparator contact
    TContact = 133,    // timer contact
    CContact = 134,    // counter contact
    DmBit = 135,       // one bit of a DM word
    EmBit = 136,       // one bit of an EM word
    FmBit = 137,       // one bit of an FM word
    B = 138,           // link relay bit (hexadecimal numbers)
};

constexpr uint16_t code_of(DeviceCode device) {
    return static_cast<uint16_t>(device);
}

constexpr uint16_t LastWordDeviceCode = 21;
constexpr uint16_t FirstBitDeviceCode = 128;
constexpr uint16_t LastBitDeviceCode = 138;

constexpr bool is_valid_device_code(uint16_t code) {
    return code <= LastWordDeviceCode || (code >= FirstBitDeviceCode && code <= LastBitDeviceCode);
}

}  // namespace kv
