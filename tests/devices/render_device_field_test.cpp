/*
 * Pins the exact device text of a command, as render_device_field writes it for a code, a column,
 * a start address, a bit and an item count. A helper turns each call into a string, with a marker
 * for refusals, so that the case tables can state texts and refusals alike. One table goes through
 * the device codes at a fixed address, two more vary the count and the numbers, and a last test
 * watches the bytes around the destination while its size grows. A single element has a leading
 * space, several are written as S, the element and a count, and a force is the bare element.
 */
#include "devices/render_device_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "devices/device_code.h"

namespace {

using kv::code_of;
using kv::DeviceCode;
using kv::FieldColumn;

// Has to hold the longest text plus its terminator. The bounds test also needs it to be no smaller
// than the largest size it tries, which is the text length + 2.
constexpr size_t Room = 64;

// The text, or "<none>" for a -1 result.
std::string render(uint16_t code, FieldColumn column, uint32_t address, uint16_t bit, uint32_t items) {
    char out[Room];
    const int length = kv::render_device_field(out, sizeof out, code, column, address, bit, items);
    if (length < 0) {
        return "<none>";
    }
    // The returned length leaves out the terminator, so the first zero byte must stand exactly at
    // that position.
    EXPECT_EQ(static_cast<size_t>(length), std::strlen(out));
    return std::string(out, static_cast<size_t>(length));
}

// Every code in both forms of every column, from start address 12 and bit
// 5; items 1 is the single-item form, items 3 the multi-item form (ZD: 2
// registers). Force fields have one form only.
struct RowCase {
    uint16_t code;
    // For relay bits the number is channel x 100 + bit, here 12 x 100 + 5 = 1205, padded to four
    // digits for CR and to five for MR and LR. Contacts take the bit alone as their number, giving
    // T0005, and bits of words name the whole word, DM00012.
    const char* read_single;
    const char* read_multi;
    // Relay words are written from bit 0 of their channel with the suffix .U, so bit 5 is ignored
    // and the text is CR1200.U where a read has CR1205. Bit devices have no write form.
    const char* write_single;
    const char* write_multi;
    // Code 131 carries its letter R here, while its read text is the bare number 01205. Codes 135
    // to 137 have no text because their bits are forced through the word device.
    const char* force;
};

std::ostream& operator<<(std::ostream& out, const RowCase& c) {
    return out << "code " << c.code;
}

// Must stay the same text that render returns for a refusal, or the rows that expect one would
// fail.
constexpr const char* None = "<none>";

class EveryRow : public testing::TestWithParam<RowCase> {};

TEST_P(EveryRow, RendersItsFieldsInEachColumn) {
    const RowCase& c = GetParam();
    // The std::string on the left makes this a comparison of characters; two const char pointers
    // would be compared as addresses.
    EXPECT_EQ(render(c.code, FieldColumn::Read, 12, 5, 1), c.read_single);
    EXPECT_EQ(render(c.code, FieldColumn::Read, 12, 5, 3), c.read_multi);
    EXPECT_EQ(render(c.code, FieldColumn::Write, 12, 5, 1), c.write_single);
    EXPECT_EQ(render(c.code, FieldColumn::Write, 12, 5, 3), c.write_multi);
    EXPECT_EQ(render(c.code, FieldColumn::Force, 12, 5, 1), c.force);
}

// The last rows use codes next to the two valid blocks, 22, 127 and 139, and the largest code,
// 65535; they must give no text in any column.
INSTANTIATE_TEST_SUITE_P(
    DeviceTable, EveryRow,
    testing::Values(RowCase{0, " DM00012", "S DM00012 3", " DM00012", "S DM00012 3", None},
                    RowCase{1, " CM00012", "S CM00012 3", " CM00012", "S CM00012 3", None},
                    RowCase{2, " TM012", "S TM012 3", " TM012", "S TM012 3", None},
                    RowCase{3, " EM00012", "S EM00012 3", " EM00012", "S EM00012 3", None},
                    RowCase{4, " FM00012", "S FM00012 3", " FM00012", "S FM00012 3", None},
                    RowCase{5, " Z12", "S Z12 3", " Z12", "S Z12 3", None},
                    RowCase{6, " AT12", "S AT12 3", None, None, None},
                    RowCase{7, " CTH12", "S CTH12 3", " CTH12", "S CTH12 3", None},
                    RowCase{8, " CTC12", "S CTC12 3", " CTC12", "S CTC12 3", None},
                    RowCase{9, " T0012", "S T0012 3", " T0012", "S T0012 3", None},
                    RowCase{10, " C0012", "S C0012 3", " C0012", "S C0012 3", None},
                    RowCase{11, " CTC12", "S CTC12 3", None, None, None},
                    RowCase{12, " T0012", "S T0012 3", " T0012", "S T0012 3", None},
                    RowCase{13, " C0012", "S C0012 3", " C0012", "S C0012 3", None},
                    RowCase{14, " W000C", "S W000C 3", " W000C", "S W000C 3", None},
                    RowCase{15, " VM0012", "S VM0012 3", " VM0012", "S VM0012 3", None},
                    RowCase{16, " Z12.D", "S Z12.D 2", " Z12.D", "S Z12.D 2", None},
                    RowCase{17, " ZF000012", "S ZF000012 3", " ZF000012", "S ZF000012 3", None},
                    RowCase{18, " CR1205", "S CR1205 3", " CR1200.U", "S CR1200.U 3", None},
                    RowCase{19, " MR01205", "S MR01205 3", " MR01200.U", "S MR01200.U 3", None},
                    RowCase{20, " LR01205", "S LR01205 3", " LR01200.U", "S LR01200.U 3", None},
                    RowCase{21, " 01205", "S 01205 3", " R01200.U", "S R01200.U 3", None},
                    RowCase{128, " CR1205", "S CR1205 3", None, None, "CR1205"},
                    RowCase{129, " MR01205", "S MR01205 3", None, None, "MR01205"},
                    RowCase{130, " LR01205", "S LR01205 3", None, None, "LR01205"},
                    RowCase{131, " 01205", "S 01205 3", None, None, "R01205"},
                    RowCase{132, " CTC5", "S CTC5 3", None, None, "CTC5"},
                    RowCase{133, " T0005", "S T0005 3", None, None, "T0005"},
                    RowCase{134, " C0005", "S C0005 3", None, None, "C0005"},
                    RowCase{135, " DM00012", "S DM00012 3", None, None, None},
                    RowCase{136, " EM00012", "S EM00012 3", None, None, None},
                    RowCase{137, " FM00012", "S FM00012 3", None, None, None},
                    // 12 x 16 + 5 = 197 = C5 hexadecimal
                    RowCase{138, " B00C5", "S B00C5 3", None, None, "B00C5"},
                    RowCase{22, None, None, None, None, None}, RowCase{127, None, None, None, None, None},
                    RowCase{139, None, None, None, None, None},
                    RowCase{65535, None, None, None, None, None}));

// The single or multi-item form by the number of items, and the count.
struct FormCase {
    const char* what;
    uint16_t code;
    FieldColumn column;
    // Some rows go beyond 0xFFFFFF + 65535, the largest address a request resolves to, in order to
    // test the products: 4294967295 x 100 + 15 = 429496729515 and 4294967295 x 16 + 15 = FFFFFFFFF
    // hexadecimal both need more than 32 bits.
    uint32_t address;
    // For contacts this is the whole contact number, up to 65535, and the address is ignored. For
    // B it is added to word x 16, so word 17 bit 0 is 272, or 110 hexadecimal.
    uint16_t bit;
    // Given in items for ZD too, where the text shows registers: half the items, rounded up.
    uint32_t items;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const FormCase& c) {
    return out << c.what;
}

class Forms : public testing::TestWithParam<FormCase> {};

// Both suites below share this check; one varies the item count, the other the address and the
// bit.
TEST_P(Forms, FollowTheItemCount) {
    const FormCase& c = GetParam();
    EXPECT_EQ(render(c.code, c.column, c.address, c.bit, c.items), c.text);
}

constexpr uint16_t Dm = code_of(DeviceCode::Dm);
constexpr uint16_t Zd = code_of(DeviceCode::Zd);
constexpr uint16_t Cr = code_of(DeviceCode::Cr);
constexpr FieldColumn Read = FieldColumn::Read;
constexpr FieldColumn Write = FieldColumn::Write;
constexpr FieldColumn Force = FieldColumn::Force;

// No items mean different things by column: a read falls back to the single form, a write shows
// the count 0, and ZD shows 0 in both. For ZD the form follows the registers, so two items are one
// register and still take the single form. With 4294967295 items, adding 1 before halving would
// wrap to 0 in 32 bits, while 2147483648 is expected.
INSTANTIATE_TEST_SUITE_P(
    ItemCounts, Forms,
    testing::Values(FormCase{"a read of no items names one element", Dm, Read, 100, 0, 0, " DM00100"},
                    FormCase{"a read of one item", Dm, Read, 100, 0, 1, " DM00100"},
                    FormCase{"a read of two items", Dm, Read, 100, 0, 2, "S DM00100 2"},
                    FormCase{"a read at the limit", Dm, Read, 100, 0, 48, "S DM00100 48"},
                    FormCase{"the count is unsigned", Dm, Read, 100, 0, 4294967295u, "S DM00100 4294967295"},
                    FormCase{"a write of no items says so", Dm, Write, 100, 0, 0, "S DM00100 0"},
                    FormCase{"a write of one item", Dm, Write, 100, 0, 1, " DM00100"},
                    FormCase{"a write of two items", Dm, Write, 100, 0, 2, "S DM00100 2"},
                    FormCase{"a write at the limit", Dm, Write, 100, 0, 8, "S DM00100 8"},
                    FormCase{"ZD read, no items: 0 registers", Zd, Read, 1, 0, 0, "S Z01.D 0"},
                    FormCase{"ZD read, one item: one register", Zd, Read, 1, 0, 1, " Z01.D"},
                    FormCase{"ZD read, two items: one register", Zd, Read, 1, 0, 2, " Z01.D"},
                    FormCase{"ZD read, three items: two registers", Zd, Read, 1, 0, 3, "S Z01.D 2"},
                    FormCase{"ZD read, five items: three registers", Zd, Read, 1, 0, 5, "S Z01.D 3"},
                    FormCase{"ZD read at the limit", Zd, Read, 1, 0, 48, "S Z01.D 24"},
                    FormCase{"ZD registers of the largest count", Zd, Read, 1, 0, 4294967295u,
                             "S Z01.D 2147483648"},
                    FormCase{"ZD write, no items", Zd, Write, 1, 0, 0, "S Z01.D 0"},
                    FormCase{"ZD write, two items: one pair", Zd, Write, 1, 0, 2, " Z01.D"},
                    FormCase{"ZD write, three items: two pairs", Zd, Write, 1, 0, 3, "S Z01.D 2"},
                    FormCase{"ZD write, eight items: four pairs", Zd, Write, 1, 0, 8, "S Z01.D 4"},
                    FormCase{"a bit read at the limit", Cr, Read, 6, 2, 64, "S CR0602 64"},
                    FormCase{"a force has no count, none", Cr, Force, 6, 2, 0, "CR0602"},
                    FormCase{"a force has no count, several", Cr, Force, 6, 2, 5, "CR0602"}));

// Commands the operations send, and numbers beyond the least digit counts.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Forms,
    testing::Values(
        FormCase{"CR bit 6.2", Cr, Read, 6, 2, 1, " CR0602"},
        FormCase{"CR bit 6.2 forced", Cr, Force, 6, 2, 1, "CR0602"},
        FormCase{"B word 17 bit 0 is bit 110 hex", code_of(DeviceCode::B), Read, 17, 0, 1, " B0110"},
        FormCase{"B from word 32", code_of(DeviceCode::B), Read, 32, 0, 48, "S B0200 48"},
        FormCase{"B forced", code_of(DeviceCode::B), Force, 2, 10, 1, "B002A"},
        FormCase{"T contact 8", code_of(DeviceCode::TContact), Read, 0, 8, 1, " T0008"},
        FormCase{"T contact 7 forced", code_of(DeviceCode::TContact), Force, 0, 7, 1, "T0007"},
        FormCase{"CTC contact 3 forced", code_of(DeviceCode::CtcContact), Force, 0, 3, 1, "CTC3"},
        FormCase{"CR 1.05 forced", Cr, Force, 1, 5, 1, "CR0105"},
        FormCase{"MR 12.03 forced", code_of(DeviceCode::Mr), Force, 12, 3, 1, "MR01203"},
        FormCase{"LR 7.15 forced", code_of(DeviceCode::Lr), Force, 7, 15, 1, "LR00715"},
        FormCase{"CR word from channel 10", code_of(DeviceCode::CrWord), Read, 10, 0, 48, "S CR1000 48"},
        FormCase{"CR word written from channel 2", code_of(DeviceCode::CrWord), Write, 2, 0, 8,
                 "S CR0200.U 8"},
        FormCase{"CR word written from channel 10", code_of(DeviceCode::CrWord), Write, 10, 0, 2,
                 "S CR1000.U 2"},
        FormCase{"MR word written from channel 3", code_of(DeviceCode::MrWord), Write, 3, 0, 2,
                 "S MR00300.U 2"},
        FormCase{"W 26 is 1A", code_of(DeviceCode::W), Write, 26, 0, 1, " W001A"},
        FormCase{"AT 0", code_of(DeviceCode::At), Read, 0, 0, 2, "S AT0 2"},
        FormCase{"ZF 10", code_of(DeviceCode::Zf), Write, 10, 0, 4, "S ZF000010 4"},
        FormCase{"PT 5 written", code_of(DeviceCode::Pt), Write, 5, 0, 1, " T0005"},
        FormCase{"more digits than the least", code_of(DeviceCode::Tm), Read, 12345, 0, 1, " TM12345"},
        FormCase{"W in upper-case hexadecimal", code_of(DeviceCode::W), Read, 0x1ABCDE, 0, 1, " W1ABCDE"},
        FormCase{"the largest resolvable address", Dm, Read, 0xFFFFFF + 65535u, 0, 1, " DM16842750"},
        FormCase{"a relay word's bit 0 of a large channel", code_of(DeviceCode::CrWord), Write,
                 0xFFFFFF + 65535u, 0, 1, " CR1684275000.U"},
        FormCase{"channel x 100 does not wrap at 32 bits", code_of(DeviceCode::CrWord), Write, 4294967295u, 0,
                 1, " CR429496729500.U"},
        FormCase{"channel x 100 + bit does not wrap at 32 bits", Cr, Force, 4294967295u, 15, 1,
                 "CR429496729515"},
        FormCase{"word x 16 + bit does not wrap at 32 bits", code_of(DeviceCode::B), Read, 4294967295u, 15, 1,
                 " BFFFFFFFFF"},
        FormCase{"the largest contact number", code_of(DeviceCode::CtcContact), Read, 0, 65535, 1,
                 " CTC65535"}));

// A small destination never receives a byte past its size, and a text that
// does not fit is refused rather than cut.
TEST(RenderDeviceFieldBounds, NeverWritesPastTheSize) {
    struct Field {
        uint16_t code;
        FieldColumn column;
        uint32_t items;
        const char* text;
    };
    // One text for each form: single, counted, counted in registers, and forced. The start is
    // address 100, bit 0, so CR gives 100 x 100 = 10000, five digits where four are the least.
    const Field fields[] = {
        {Dm, Read, 1, " DM00100"},
        {Dm, Write, 8, "S DM00100 8"},
        {Zd, Read, 5, "S Z100.D 3"},
        {Cr, Force, 1, "CR10000"},
    };
    // Bytes kept on both sides of the destination, so that a write just outside it lands in memory
    // the test owns and can inspect.
    constexpr size_t Guard = 8;
    // Differs from the terminator and from the characters of these texts, so a stray byte of
    // either kind shows up.
    constexpr unsigned char Fill = 0xA5;
    for (const Field& field : fields) {
        const size_t length = std::strlen(field.text);
        // Sizes from 0 to length must be refused, length + 1 is the exact fit with the terminator,
        // and length + 2 leaves one byte spare. The first text has 8 characters with its leading
        // space, so size 8 is refused and size 9 accepted.
        for (size_t size = 0; size <= length + 2; ++size) {
            unsigned char buffer[Guard + Room + Guard];
            // The array is new and uninitialised in each round, so it needs the fill before the
            // call for the checks to mean anything.
            std::memset(buffer, Fill, sizeof buffer);
            char* out = reinterpret_cast<char*>(buffer + Guard);

            const int result =
                kv::render_device_field(out, size, field.code, field.column, 100, 0, field.items);

            SCOPED_TRACE(std::string(field.text) + ", size " + std::to_string(size));
            for (size_t i = 0; i < Guard; ++i) {
                ASSERT_EQ(buffer[i], Fill) << "written before the destination";
            }
            // Starts at size and not at the end of the text, because unused bytes inside the
            // destination may hold anything. With size 0 it covers the first byte of the
            // destination as well.
            for (size_t i = size; i < Room + Guard; ++i) {
                ASSERT_EQ(buffer[Guard + i], Fill) << "written at " << i;
            }
            if (size > length) {
                EXPECT_EQ(result, static_cast<int>(length));
                EXPECT_STREQ(out, field.text);
            } else {
                EXPECT_EQ(result, -1);
                // With size 0 there is no room even for a terminator, and the loop above has
                // already required that out[0] was left alone.
                if (size > 0) {
                    EXPECT_EQ(out[0], '\0') << "a refused field leaves an empty text";
                }
            }
        }
    }
}

}  // namespace
