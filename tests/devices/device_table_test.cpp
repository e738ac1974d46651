/*
 * Checks the device table against a second statement of its facts, written here as ranges of
 * codes. The first test settles which codes have a row at all; the others rely on that, either
 * skipping codes without a row or using the result of find_device directly. The facts tests cover
 * class, permitted operations, write form, read limit and read item, while the reply tests cut a
 * row's digit field out of sample texts and check the length of a whole reply. A new device needs
 * the ranges here extended along with its row.
 */
#include "devices/device_table.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

namespace {

using kv::code_of;
using kv::DeviceClass;
using kv::DeviceCode;
using kv::ReadItem;
using kv::WriteValue;

bool among(uint16_t code, std::initializer_list<uint16_t> codes) {
    for (uint16_t listed : codes) {
        if (listed == code) {
            return true;
        }
    }
    return false;
}

// Both ends belong to the range, so 132 to 134 covers three codes.
bool in_range(uint16_t code, uint16_t first, uint16_t last) {
    return code >= first && code <= last;
}

TEST(DeviceTableLookup, FindsExactlyTheValidCodes) {
    // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
    // not end.
    for (uint32_t value = 0; value <= 0xFFFF; ++value) {
        const auto code = static_cast<uint16_t>(value);
        const kv::DeviceRow* row = kv::find_device(code);
        const bool valid = in_range(code, 0, 21) || in_range(code, 128, 138);
        ASSERT_EQ(row != nullptr, valid) << "code " << code;
        if (row != nullptr) {
            // A lookup that returned a neighbouring row would pass the null check, so the row must
            // also carry the code that was asked for.
            ASSERT_EQ(row->code, code);
        }
    }
}

// Which class each code has and which operations take it, from the lists
// of the device model rather than from the table's own rows.
TEST(DeviceTableFacts, ClassesAndOperations) {
    for (uint16_t code = 0; code <= kv::LastBitDeviceCode; ++code) {
        const kv::DeviceRow* row = kv::find_device(code);
        if (row == nullptr) {
            continue;
        }
        SCOPED_TRACE("code " + std::to_string(code));
        // The conditions are tried in order: 133 is caught as a contact before the wider test code
        // >= 128 could make it WordBit, and 16 lies among 16-bit codes but is a 32-bit device.
        const DeviceClass expected_class = in_range(code, 6, 13) || code == 16 ? DeviceClass::Word32
                                           : in_range(code, 132, 134)          ? DeviceClass::Contact
                                           : code >= 128                       ? DeviceClass::WordBit
                                                                               : DeviceClass::Word16;
        EXPECT_EQ(row->device_class, expected_class);
        EXPECT_TRUE(kv::accepts_read(*row));
        EXPECT_EQ(kv::accepts_write(*row), code <= 21 && code != 6 && code != 11);
        // Codes 135 to 137 count as forceable too, although the renderer gives no force field for
        // them; their force_word names the word device to use instead.
        EXPECT_EQ(kv::accepts_force(*row), code >= 128);
    }
}

TEST(DeviceTableFacts, WriteLettersAndValues) {
    for (uint16_t code = 0; code <= kv::LastWordDeviceCode; ++code) {
        // The pointer is used without a null check, which holds because the codes from 0 to 21 all
        // have rows.
        const kv::DeviceRow& row = *kv::find_device(code);
        SCOPED_TRACE("code " + std::to_string(code));
        if (code == 6 || code == 11) {
            EXPECT_EQ(row.write_value, WriteValue::None);
            // These two codes take no write, so their write letter is left unchecked.
            continue;
        }
        EXPECT_EQ(row.write_letter, among(code, {8, 9, 10}) ? 'S' : 'R');
        const WriteValue expected = among(code, {7, 8, 9, 10, 12, 13}) ? WriteValue::Value32
                                    : code == 16                       ? WriteValue::ZdPair
                                                                       : WriteValue::Word16;
        EXPECT_EQ(row.write_value, expected);
    }
    for (uint16_t code = 128; code <= 138; ++code) {
        EXPECT_EQ(kv::find_device(code)->write_value, WriteValue::None) << "code " << code;
    }
}

TEST(DeviceTableFacts, ReadLimitsAndItems) {
    for (uint16_t code = 0; code <= kv::LastBitDeviceCode; ++code) {
        const kv::DeviceRow* row = kv::find_device(code);
        if (row == nullptr) {
            continue;
        }
        SCOPED_TRACE("code " + std::to_string(code));
        // The limit counts items, not registers: the 48 items of code 16 are 24 registers.
        EXPECT_EQ(row->read_limit, in_range(code, 132, 134) ? 8 : in_range(code, 128, 131) ? 64 : 48);
        // Class alone does not settle how an item is read. Codes 18 to 21 are Word16 by class yet
        // are read as relay bits, and 135 to 137 are WordBit but read the whole word that holds
        // the bit.
        const ReadItem expected = in_range(code, 6, 13) ? ReadItem::Value32
                                  : code == 16          ? ReadItem::ZdWord
                                  : in_range(code, 18, 21) || in_range(code, 128, 131) || code == 138
                                      ? ReadItem::RelayBit
                                  : in_range(code, 132, 134) ? ReadItem::ContactBit
                                  : in_range(code, 135, 137) ? ReadItem::WordOfBit
                                                             : ReadItem::Word16;
        EXPECT_EQ(row->read_item, expected);
        EXPECT_EQ(row->counts_registers, code == 16);
    }
}

TEST(DeviceTableFacts, BitsOfWordsAreForcedThroughTheirWordDevice) {
    EXPECT_EQ(kv::find_device(code_of(DeviceCode::DmBit))->force_word, code_of(DeviceCode::Dm));
    EXPECT_EQ(kv::find_device(code_of(DeviceCode::EmBit))->force_word, code_of(DeviceCode::Em));
    EXPECT_EQ(kv::find_device(code_of(DeviceCode::FmBit))->force_word, code_of(DeviceCode::Fm));
    for (uint16_t code : {0, 12, 128, 132, 138}) {
        EXPECT_EQ(kv::find_device(code)->force_word, kv::NoForceWord) << "code " << code;
    }
}

// The characters a read takes from one item of a reply.
std::string taken(uint16_t code, const std::string& item) {
    // In the timer item used below, the state is 1 digit at position 0, the current value 10
    // digits at position 2 and the set value 10 digits at position 13. substr shortens a field
    // that runs past the end of the text and throws if the field starts beyond it.
    const kv::ReplyItem& reply = kv::find_device(code)->reply;
    return item.substr(reply.first, reply.digits);
}

TEST(DeviceTableReplies, EachDeviceTakesItsFieldOfTheItem) {
    // state digit, current value, set value
    const std::string timer_item = "1,0000000123,0000000456";
    EXPECT_EQ(taken(code_of(DeviceCode::T), timer_item), "0000000123");
    EXPECT_EQ(taken(code_of(DeviceCode::C), timer_item), "0000000123");
    EXPECT_EQ(taken(code_of(DeviceCode::Pt), timer_item), "0000000456");
    EXPECT_EQ(taken(code_of(DeviceCode::Pc), timer_item), "0000000456");
    EXPECT_EQ(taken(code_of(DeviceCode::Cth), timer_item), "0000000456");
    EXPECT_EQ(taken(code_of(DeviceCode::Pctc), timer_item), "0000000456");
    EXPECT_EQ(taken(code_of(DeviceCode::Ctc), timer_item), "0000000456");
    EXPECT_EQ(taken(code_of(DeviceCode::TContact), timer_item), "1");
    EXPECT_EQ(taken(code_of(DeviceCode::CContact), timer_item), "1");
    EXPECT_EQ(taken(code_of(DeviceCode::CtcContact), timer_item), "1");
    EXPECT_EQ(taken(code_of(DeviceCode::Dm), "00130"), "00130");
    EXPECT_EQ(taken(code_of(DeviceCode::DmBit), "00130"), "00130");
    EXPECT_EQ(taken(code_of(DeviceCode::At), "0000000007"), "0000000007");
    EXPECT_EQ(taken(code_of(DeviceCode::Zd), "0000131073"), "0000131073");
    EXPECT_EQ(taken(code_of(DeviceCode::Cr), "1"), "1");
    EXPECT_EQ(taken(code_of(DeviceCode::CrWord), "1"), "1");
    EXPECT_EQ(taken(code_of(DeviceCode::B), "1"), "1");
}

struct ReplyLengthCase {
    uint16_t code;
    uint32_t items;
    uint32_t length;
};

// googletest finds this operator through the type's namespace and uses it to print a failing case
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ReplyLengthCase& c) {
    return out << "code " << c.code << ", " << c.items << " items";
}

class ReadReplyLength : public testing::TestWithParam<ReplyLengthCase> {};

TEST_P(ReadReplyLength, IsOneItemTextPerUnitAndTheLineEnd) {
    const ReplyLengthCase& c = GetParam();
    // A unit is one item, or for code 16 one register shared by two items. It costs its text plus
    // one character, and the line end adds one more: two items of code 12 give 2 x 24 + 1 = 49,
    // three items of code 16 give 2 x 11 + 1 = 23, and no items leave 1.
    EXPECT_EQ(kv::read_reply_length(*kv::find_device(c.code), c.items), c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReadReplyLength,
    testing::Values(ReplyLengthCase{0, 48, 289}, ReplyLengthCase{0, 2, 13}, ReplyLengthCase{0, 1, 7},
                    ReplyLengthCase{0, 0, 1}, ReplyLengthCase{12, 2, 49}, ReplyLengthCase{9, 48, 1153},
                    ReplyLengthCase{6, 2, 23}, ReplyLengthCase{16, 3, 23}, ReplyLengthCase{16, 2, 12},
                    ReplyLengthCase{16, 0, 1}, ReplyLengthCase{16, 48, 265}, ReplyLengthCase{128, 1, 3},
                    ReplyLengthCase{128, 3, 7}, ReplyLengthCase{128, 64, 129}, ReplyLengthCase{133, 8, 193},
                    ReplyLengthCase{135, 1, 7}, ReplyLengthCase{18, 48, 97}, ReplyLengthCase{138, 16, 33}));

// The receiver takes at most 1200 characters: no read command at its limit
// may expect more.
TEST(DeviceTableReplies, EveryReadAtItsLimitFitsTheReceiver) {
    for (const kv::DeviceRow& row : kv::device_table) {
        // The tightest case is the 24-character timer item: 48 x 24 + 1 = 1153. A limit of 49
        // would still fit with 1177, but 50 would need 1201.
        EXPECT_LE(kv::read_reply_length(row, row.read_limit), 1200u) << "code " << row.code;
    }
}

}  // namespace
