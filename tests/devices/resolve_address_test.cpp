/*
 * Checks how an address block and an offset become the first element of a transfer. Each table
 * case fills a RequestFixture, calls resolve_address, compares validity, start address and start
 * bit, and confirms that the request was left as it was. The data type sets the unit of the offset
 * and the kind of device sets the unit of the result, so the cases cross these two before turning
 * to code borders, worked examples and values at the edge of 16 bits. The closing tests go through
 * the valid device codes for data types that are refused by some devices or by all.
 */
#include "devices/resolve_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "devices/device_code.h"
#include "request_fixture.h"

namespace {

using kv::code_of;
using kv::DeviceCode;

struct ResolveCase {
    const char* what;
    uint16_t code;
    // Unit of the offset: 1 is bits, 2 words, 3 double words, 5 bytes and 7 quad words, while 4
    // gives the same results as 2. The types 0, 6 and 8 are refused.
    uint8_t data_type;
    uint16_t offset;
    uint32_t address;
    uint16_t bit;
    bool valid;
    // Rows that expect a refusal put 0 here and in start_bit; those values are not compared.
    uint32_t start_address;
    // Comes out as 0 for word devices, whatever bit the request holds. For contacts it is the full
    // contact number and may exceed 15.
    uint16_t start_bit;
};

std::ostream& operator<<(std::ostream& out, const ResolveCase& c) {
    return out << c.what;
}

// Stands for the 16-bit words. An offset of 5 moves it by 5 words for type 2, 10 for type 3 and 20
// for type 7; bytes are halved and rounded up, so 5 bytes are 3 words.
constexpr uint16_t Dm = code_of(DeviceCode::Dm);
// Stands for the 32-bit values, where words are halved and bytes quartered, both rounded up: 5
// words are 3 values and 5 bytes are 2, while 5 quad words are 10.
constexpr uint16_t T = code_of(DeviceCode::T);
// Stands for devices with a word and a bit. The offset is turned into bits, added to the start bit
// and split by 16: 5 bytes are 40 bits, 3 + 40 = 43 is 2 words and bit 11, hence 1002 and 11.
constexpr uint16_t Cr = code_of(DeviceCode::Cr);
// Stands for the contacts, which are numbered by the bit alone. The sum is not split and the
// address comes out as 0: 5 words on from contact 3 is 3 + 80 = 83.
constexpr uint16_t TContact = code_of(DeviceCode::TContact);

class ResolveAddress : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveAddress, GivesTheFirstElementOrRejects) {
    const ResolveCase& c = GetParam();
    RequestFixture fixture(c.code, c.address, c.bit, c.data_type, c.offset);
    // The copy's io_arg still points at fixture.arg, because the pointer is copied as it is. The
    // comparison below must therefore use before.arg and not go through before.request.io_arg.
    const RequestFixture before = fixture;

    const kv::ResolvedAddress resolved = kv::resolve_address(fixture.request);

    // Ends the case on a mismatch, since the start values of a wrongly accepted or refused request
    // say nothing useful.
    ASSERT_EQ(resolved.valid, c.valid);
    if (c.valid) {
        EXPECT_EQ(resolved.start_address, c.start_address);
        EXPECT_EQ(resolved.start_bit, c.start_bit);
    }
    // Covers the whole block byte by byte, including host7, which the fixture sets to 0xEE so that
    // a change to it would be noticed.
    EXPECT_EQ(std::memcmp(&fixture.arg, &before.arg, sizeof fixture.arg), 0) << "address block changed";
    EXPECT_EQ(fixture.request.data_type, before.request.data_type);
    EXPECT_EQ(fixture.request.offset, before.request.offset);
    EXPECT_EQ(fixture.request.count, before.request.count);
}

// Every data type 0..8 against each kind of device, all from address 1000,
// bit 3, offset 5.
INSTANTIATE_TEST_SUITE_P(
    DataTypesByDeviceClass, ResolveAddress,
    testing::Values(
        ResolveCase{"16-bit word, type 0", Dm, 0, 5, 1000, 3, false, 0, 0},
        ResolveCase{"16-bit word, type 1", Dm, 1, 5, 1000, 3, false, 0, 0},
        ResolveCase{"16-bit word, type 2", Dm, 2, 5, 1000, 3, true, 1005, 0},
        ResolveCase{"16-bit word, type 3", Dm, 3, 5, 1000, 3, true, 1010, 0},
        ResolveCase{"16-bit word, type 4", Dm, 4, 5, 1000, 3, true, 1005, 0},
        ResolveCase{"16-bit word, type 5 rounds a half word up", Dm, 5, 5, 1000, 3, true, 1003, 0},
        ResolveCase{"16-bit word, type 5 whole words", Dm, 5, 4, 1000, 3, true, 1002, 0},
        ResolveCase{"16-bit word, type 6", Dm, 6, 5, 1000, 3, false, 0, 0},
        ResolveCase{"16-bit word, type 7", Dm, 7, 5, 1000, 3, true, 1020, 0},
        ResolveCase{"16-bit word, type 8", Dm, 8, 5, 1000, 3, false, 0, 0},

        ResolveCase{"32-bit word, type 0", T, 0, 5, 1000, 3, false, 0, 0},
        ResolveCase{"32-bit word, type 1", T, 1, 5, 1000, 3, false, 0, 0},
        ResolveCase{"32-bit word, type 2 rounds a half value up", T, 2, 5, 1000, 3, true, 1003, 0},
        ResolveCase{"32-bit word, type 3", T, 3, 5, 1000, 3, true, 1005, 0},
        ResolveCase{"32-bit word, type 4", T, 4, 5, 1000, 3, true, 1003, 0},
        ResolveCase{"32-bit word, type 5 rounds bytes up", T, 5, 5, 1000, 3, true, 1002, 0},
        ResolveCase{"32-bit word, type 5 whole values", T, 5, 4, 1000, 3, true, 1001, 0},
        ResolveCase{"32-bit word, type 6", T, 6, 5, 1000, 3, false, 0, 0},
        ResolveCase{"32-bit word, type 7", T, 7, 5, 1000, 3, true, 1010, 0},
        ResolveCase{"32-bit word, type 8", T, 8, 5, 1000, 3, false, 0, 0},

        ResolveCase{"word and bit, type 0", Cr, 0, 5, 1000, 3, false, 0, 0},
        ResolveCase{"word and bit, type 1", Cr, 1, 5, 1000, 3, true, 1000, 8},
        ResolveCase{"word and bit, type 2", Cr, 2, 5, 1000, 3, true, 1005, 3},
        ResolveCase{"word and bit, type 3", Cr, 3, 5, 1000, 3, true, 1010, 3},
        ResolveCase{"word and bit, type 4", Cr, 4, 5, 1000, 3, true, 1005, 3},
        ResolveCase{"word and bit, type 5", Cr, 5, 5, 1000, 3, true, 1002, 11},
        ResolveCase{"word and bit, type 6", Cr, 6, 5, 1000, 3, false, 0, 0},
        ResolveCase{"word and bit, type 7", Cr, 7, 5, 1000, 3, true, 1020, 3},
        ResolveCase{"word and bit, type 8", Cr, 8, 5, 1000, 3, false, 0, 0},

        ResolveCase{"contact, type 0", TContact, 0, 5, 1000, 3, false, 0, 0},
        ResolveCase{"contact, type 1", TContact, 1, 5, 1000, 3, true, 0, 8},
        ResolveCase{"contact, type 2", TContact, 2, 5, 1000, 3, true, 0, 83},
        ResolveCase{"contact, type 3", TContact, 3, 5, 1000, 3, true, 0, 163},
        ResolveCase{"contact, type 4", TContact, 4, 5, 1000, 3, true, 0, 83},
        ResolveCase{"contact, type 5", TContact, 5, 5, 1000, 3, true, 0, 43},
        ResolveCase{"contact, type 6", TContact, 6, 5, 1000, 3, false, 0, 0},
        ResolveCase{"contact, type 7", TContact, 7, 5, 1000, 3, true, 0, 323},
        ResolveCase{"contact, type 8", TContact, 8, 5, 1000, 3, false, 0, 0}));

// Borders of the two code blocks, with offset 0 so that a valid start comes back unmoved. Code 21
// drops bit 1 of the request, while 128 and 138 keep it.
INSTANTIATE_TEST_SUITE_P(
    DeviceCodes, ResolveAddress,
    testing::Values(ResolveCase{"22 is no device", 22, 2, 0, 9, 1, false, 0, 0},
                    ResolveCase{"127 is no device", 127, 2, 0, 9, 1, false, 0, 0},
                    ResolveCase{"139 is no device", 139, 2, 0, 9, 1, false, 0, 0},
                    ResolveCase{"65535 is no device", 65535, 2, 0, 9, 1, false, 0, 0},
                    ResolveCase{"21, the last word device", 21, 2, 0, 9, 1, true, 9, 0},
                    ResolveCase{"128, the first bit device", 128, 2, 0, 9, 1, true, 9, 1},
                    ResolveCase{"138, the last bit device", 138, 2, 0, 9, 1, true, 9, 1}));

// Shows carries and rounding: channel 5 bit 12 plus 6 bits makes bit 18, which is channel 6 bit 2,
// and B word 16 bit 15 plus 1 is word 17 bit 0. ZD moves in registers of two words, so 3 words on
// from register 1 are 2 registers, giving 3.
INSTANTIATE_TEST_SUITE_P(
    WorkedCases, ResolveAddress,
    testing::Values(ResolveCase{"DM double words", Dm, 3, 2, 100, 0, true, 104, 0},
                    ResolveCase{"T, words, odd offset", T, 2, 3, 10, 0, true, 12, 0},
                    ResolveCase{"T, words, even offset", T, 2, 2, 10, 0, true, 11, 0},
                    ResolveCase{"W, words", code_of(DeviceCode::W), 2, 2, 50, 0, true, 52, 0},
                    ResolveCase{"W, double words", code_of(DeviceCode::W), 3, 1, 50, 0, true, 52, 0},
                    ResolveCase{"VM, words", code_of(DeviceCode::Vm), 2, 2, 50, 0, true, 52, 0},
                    ResolveCase{"VM, double words", code_of(DeviceCode::Vm), 3, 1, 50, 0, true, 52, 0},
                    ResolveCase{"ZF, words", code_of(DeviceCode::Zf), 2, 4, 7, 0, true, 11, 0},
                    ResolveCase{"ZD, words, in registers", code_of(DeviceCode::Zd), 2, 3, 1, 0, true, 3, 0},
                    ResolveCase{"CR word, quad words", code_of(DeviceCode::CrWord), 7, 1, 3, 0, true, 7, 0},
                    ResolveCase{"CR bit, bits carry into the next channel", Cr, 1, 6, 5, 12, true, 6, 2},
                    ResolveCase{"B, bit 15 plus one", code_of(DeviceCode::B), 1, 1, 16, 15, true, 17, 0},
                    ResolveCase{"T contact, bits", TContact, 1, 3, 0, 5, true, 0, 8},
                    ResolveCase{"MR, words keep the bit", code_of(DeviceCode::Mr), 2, 3, 20, 4, true, 23, 4},
                    ResolveCase{"DM bit, bits", code_of(DeviceCode::DmBit), 1, 17, 100, 0, true, 101, 1},
                    ResolveCase{"DM, bits", Dm, 1, 0, 100, 0, false, 0, 0}));

// The converted offset is cut to 16 bits before it is added: 40000 double words are 80000 words,
// cut to 80000 - 65536 = 14464, and 1024 quad words are 65536 bits, cut to 0. The sum with the
// start bit is not cut for word and bit devices: 65535 + 65535 = 131070 is 8191 words and bit 14.
// A contact number is cut again after the addition, so 65000 + 1600 = 66600 becomes 1064.
INSTANTIATE_TEST_SUITE_P(
    Limits, ResolveAddress,
    testing::Values(
        ResolveCase{"bit device, quad words: 65536 bits keep their low 16 bits", Cr, 7, 1024, 5, 3, true, 5,
                    3},
        ResolveCase{"contact, quad words: 65536 bits keep their low 16 bits", TContact, 7, 1024, 0, 3, true,
                    0, 3},
        ResolveCase{"bit device, bytes: 65536 bits keep their low 16 bits", Cr, 5, 8192, 5, 3, true, 5, 3},
        ResolveCase{"bit device, quad words below the cut", Cr, 7, 1023, 5, 3, true, 5 + 4092, 3},
        ResolveCase{"16-bit word, quad words: 65536 words keep their low 16 bits", Dm, 7, 16384, 5, 0, true,
                    5, 0},
        ResolveCase{"16-bit word, double words: 80000 words keep their low 16 bits", Dm, 3, 40000, 0, 0, true,
                    14464, 0},
        ResolveCase{"32-bit word, quad words: 80000 values keep their low 16 bits", T, 7, 40000, 0, 0, true,
                    14464, 0},
        ResolveCase{"bit and offset add without a 16-bit cut", Cr, 1, 65535, 0xFFFFFF, 65535, true,
                    0xFFFFFF + 8191, 14},
        ResolveCase{"a contact number wraps at 65536", TContact, 1, 1, 0, 65535, true, 0, 0},
        ResolveCase{"a contact number wraps past 65536", TContact, 2, 100, 0, 65000, true, 0, 1064},
        ResolveCase{"the address is three bytes, low byte first", Dm, 2, 1, 0x123456, 0, true, 0x123457, 0},
        ResolveCase{"the largest address plus the largest offset", Dm, 2, 65535, 0xFFFFFF, 0, true,
                    0xFFFFFF + 65535u, 0}));

TEST(ResolveAddressTypes, TypesZeroSixAndEightUpAreInvalidForEveryDevice) {
    for (uint32_t code = 0; code <= kv::LastBitDeviceCode; ++code) {
        // Codes without a device would be refused for that reason alone and prove nothing about
        // the data type.
        if (!kv::is_valid_device_code(static_cast<uint16_t>(code))) {
            continue;
        }
        // 0, 6 and 8 border on the accepted types; 9 and 255 sample the values above, up to the
        // largest a uint8_t holds.
        for (uint32_t type : {0u, 6u, 8u, 9u, 255u}) {
            RequestFixture fixture(static_cast<uint16_t>(code), 10, 2, static_cast<uint8_t>(type), 1);
            EXPECT_FALSE(kv::resolve_address(fixture.request).valid) << "code " << code << " type " << type;
        }
    }
}

TEST(ResolveAddressTypes, BitTypeIsValidForBitDevicesOnly) {
    for (uint32_t code = 0; code <= kv::LastBitDeviceCode; ++code) {
        if (!kv::is_valid_device_code(static_cast<uint16_t>(code))) {
            continue;
        }
        RequestFixture fixture(static_cast<uint16_t>(code), 10, 2, 1, 1);
        // The code alone decides here: contacts and bits of words, from 128 up, accept type 1,
        // while 16-bit and 32-bit words refuse it, even with offset 0 as the last DM row of the
        // worked cases shows.
        EXPECT_EQ(kv::resolve_address(fixture.request).valid, code >= kv::FirstBitDeviceCode)
            << "code " << code;
    }
}

}  // namespace
