// The trace as text: one line per reply with the time, both directions
// with CR and LF visible, and the receiver's result by name.
#include "client/trace_decoder.h"

#include <gtest/gtest.h>

namespace kvclient {
namespace {

// Builds a record from C strings, so `sent` and `reply` end at the first zero byte and cannot hold
// one. The two times are on the same 32-bit clock as the `base` given to the formatter.
TraceEntry entry(uint8_t operation, const char* sent, uint32_t sent_time, const char* reply,
                 uint32_t reply_time, uint8_t result) {
    TraceEntry record;
    record.operation = operation;
    record.sent = sent;
    record.sent_time = sent_time;
    record.reply = reply;
    record.reply_time = reply_time;
    record.result = result;
    return record;
}

// The expected lines fix the layout to the character. The time is right-aligned in 8 places, the
// sent text is padded to 24 and the reply to 18, each followed by two spaces. Padding counts
// escaped characters, so CR and LF take four places. A reply of 21 characters overruns its column
// and pushes the result to the right.
TEST(TraceDecoder, OneLinePerReply) {
    struct Case {
        TraceEntry record;
        // The printed time is the reply's time minus this, not the time since sending: a reply at
        // 1030 with base 1000 shows 30 ms although its command left at 1020. The subtraction is
        // unsigned, so 0x10 - 0xFFFFFFF0 gives 0x20, shown as 32 ms across the wrap.
        uint32_t base;
        const char* line;
    };
    const Case cases[] = {
        {entry(0, "CR\r\n", 1000, "CC\r\n", 1012, KV1000_RECEIVE_COMPLETE), 1000,
         "      12 ms  read   >> CR\\r\\n                    << CC\\r\\n              complete"},
        {entry(1, "WR DM00100 01234\r\n", 1020, "E4\r\n", 1030, KV1000_RECEIVE_ERROR_REPLY_E1E4), 1000,
         "      30 ms  write  >> WR DM00100 01234\\r\\n      << E4\\r\\n              error E4 "
         "(write-protected)"},
        {entry(0, "RD DM00100\r\n", 50, "E1\r\n", 60, KV1000_RECEIVE_ERROR_REPLY_E1E4), 0,
         "      60 ms  read   >> RD DM00100\\r\\n            << E1\\r\\n              error E1 (command "
         "error)"},
        {entry(2, "ST MR01203\r\n", 5, "E0\r\n", 9, KV1000_RECEIVE_ERROR_REPLY_E0), 0,
         "       9 ms  force  >> ST MR01203\\r\\n            << E0\\r\\n              error E0 (device "
         "number error)"},
        {entry(0, "RD DM00100\r\n", 5, "E2\r\n", 9, KV1000_RECEIVE_ERROR_REPLY_OTHER), 0,
         "       9 ms  read   >> RD DM00100\\r\\n            << E2\\r\\n              error E2 (other "
         "controller error)"},
        // After a time-out the buffer holds an earlier reply: not shown.
        {entry(0, "CQ\r\n", 10, "CF\r\n", 3010, KV1000_RECEIVE_TIMED_OUT), 10,
         "    3000 ms  read   >> CQ\\r\\n                    << (no reply)          timed out"},
        {entry(0, "CR\r\n", 10, "CX\r\n", 20, KV1000_RECEIVE_BAD_FRAME), 10,
         "      10 ms  read   >> CR\\r\\n                    << CX\\r\\n              bad frame"},
        // The clock is 32 bits and wraps.
        {entry(0, "CR\r\n", 0xFFFFFFF0u, "CC\r\n", 0x10, KV1000_RECEIVE_COMPLETE), 0xFFFFFFF0u,
         "      32 ms  read   >> CR\\r\\n                    << CC\\r\\n              complete"},
        // A long data reply is not cut.
        {entry(0, "RDS DM00100 3\r\n", 0, "01234 00005 65535\r\n", 7, KV1000_RECEIVE_COMPLETE), 0,
         "       7 ms  read   >> RDS DM00100 3\\r\\n         << 01234 00005 65535\\r\\n  complete"},
    };
    for (const Case& expected : cases) {
        // Adds the expected line to any failure in this pass, since the check below does not say
        // which row it came from.
        SCOPED_TRACE(expected.line);
        EXPECT_EQ(format_trace_line(expected.record, expected.base), expected.line);
    }
}

TEST(TraceDecoder, EscapesEveryByteThatIsNotPlainText) {
    EXPECT_EQ(escape_wire_text("CC\r\n"), "CC\\r\\n");
    // The length of 6 counts bytes after the compiler has read the escapes: A, 0x01, one
    // backslash, B, 0x7F and 0xFF. The backslash comes out doubled, so a real one cannot be taken
    // for the start of an escape.
    EXPECT_EQ(escape_wire_text(std::string("A\x01\\B\x7F\xFF", 6)), "A\\x01\\\\B\\x7F\\xFF");
    // Needs the explicit length: built from the pointer alone, the string would end at the zero
    // byte and be empty.
    EXPECT_EQ(escape_wire_text(std::string("\0", 1)), "\\x00");
}

TEST(TraceDecoder, ErrorDigitsAndUnknownResults) {
    EXPECT_EQ(error_digit("E5\r\n"), '5');
    // The result here is the number 0, not the character '0', so "no digit" stays distinct from an
    // E0 reply.
    EXPECT_EQ(error_digit("CC\r\n"), 0);
    // The digit is taken only from a complete reply; without the LF the same E5 gives none.
    EXPECT_EQ(error_digit("E5\r"), 0);
    // This result code covers both E1 and E4. With no digit to be read from the reply, the name
    // keeps both.
    EXPECT_EQ(result_name(KV1000_RECEIVE_ERROR_REPLY_E1E4, "garbage"), "error E1/E4");
    // A result code without a name is shown by its number, so it still appears in the trace.
    EXPECT_EQ(result_name(12, ""), "result 12");
    EXPECT_EQ(operation_name(7), "operation?");
}

}  // namespace
}  // namespace kvclient
