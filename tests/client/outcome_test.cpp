// The driver's result, status byte and the call's trace, to kvhost's
// outcome: its kind, exit code and one-line message.
#include "client/outcome.h"

#include <gtest/gtest.h>

namespace kvclient {
namespace {

// Feeds classify a table of driver results and checks the kind and the whole message it gives
// back. A case pairs a status with a trace, built from reply records, because some statuses mean
// more than one thing and the trace settles which: 7 is a refusal or an E0, and 80 on a force is a
// port failure or a failed half of a word's read and write back. The traces have to stay above the
// table, which copies them while the file's globals are initialised in order.
TraceEntry reply(const char* sent, const char* text, uint8_t result) {
    TraceEntry record;
    record.sent = sent;
    record.reply = text;
    record.result = result;
    return record;
}

// The exchanges traced before and after a command. The close completes even when the command was
// refused, so the last record of a trace need not be the one that explains the failure.
const TraceEntry open_ok = reply("CR\r\n", "CC\r\n", KV1000_RECEIVE_COMPLETE);
const TraceEntry close_ok = reply("CQ\r\n", "CF\r\n", KV1000_RECEIVE_COMPLETE);

struct Case {
    const char* name;
    Operation operation;
    // Decides how a force with status 80 is read: codes 135 to 137 go by the trace, while 129
    // stays a port failure even with a trace of time-outs.
    uint16_t device_code;
    int32_t result;
    // Writes and forces carry the read statuses with bit 6 added: a time-out is 3 for a read and 3
    // + 64 = 67 for a write. A write with a plain 7 is therefore unknown. On success the status is
    // ignored, as the 0xFF of the first case shows.
    uint8_t status;
    TraceLog trace;
    // False means that an empty trace proves nothing, so status 7 gets the message that names both
    // causes. When true, an empty trace shows that no reply came and the request was refused.
    bool trace_installed;
    OutcomeKind kind;
    const char* message;
};

const TraceLog e0_read = {open_ok, reply("RD DM99999\r\n", "E0\r\n", KV1000_RECEIVE_ERROR_REPLY_E0),
                          close_ok};
// E4 and E1 share one result code, so the digit in the message can only come from the reply text.
const TraceLog e4_write = {open_ok, reply("WR DM00100 00001\r\n", "E4\r\n", KV1000_RECEIVE_ERROR_REPLY_E1E4),
                           close_ok};
const TraceLog e1_read = {open_ok, reply("RD DM00100\r\n", "E1\r\n", KV1000_RECEIVE_ERROR_REPLY_E1E4),
                          close_ok};
const TraceLog e2_read = {open_ok, reply("RD DM00100\r\n", "E2\r\n", KV1000_RECEIVE_ERROR_REPLY_OTHER)};
const TraceLog e5_force = {open_ok, reply("ST MR01203\r\n", "E5\r\n", KV1000_RECEIVE_ERROR_REPLY_OTHER)};
// The opening exchange tried twice, with no reply either time.
const TraceLog silent = {reply("CR\r\n", "", KV1000_RECEIVE_TIMED_OUT),
                         reply("CR\r\n", "", KV1000_RECEIVE_TIMED_OUT)};
// A DM-bit force: the read half went through, the write back was refused.
const TraceLog word_written_back_e4 = {
    open_ok,
    reply("RD DM00100\r\n", "00240\r\n", KV1000_RECEIVE_COMPLETE),
    close_ok,
    open_ok,
    reply("WR DM00100 00248\r\n", "E4\r\n", KV1000_RECEIVE_ERROR_REPLY_E1E4),
    close_ok};
// The time-out that status 80 hides when the read half of a word force fails.
const TraceLog word_read_timed_out = {open_ok, reply("RD DM00100\r\n", "", KV1000_RECEIVE_TIMED_OUT)};
// No record here failed, so nothing in the trace explains a status 80 and it stays a port failure.
const TraceLog word_halves_accepted = {open_ok, reply("RD DM00100\r\n", "00240\r\n", KV1000_RECEIVE_COMPLETE),
                                       close_ok};
// An error reply that a repeated cycle overcame does not end the call.
const TraceLog e1_then_accepted = {
    open_ok, reply("RD DM00100\r\n", "E1\r\n", KV1000_RECEIVE_ERROR_REPLY_E1E4), close_ok,
    open_ok, reply("RD DM00100\r\n", "00240\r\n", KV1000_RECEIVE_COMPLETE),      close_ok};

const Case cases[] = {
    {"success", Operation::Read, 0, 1, 0xFF, {open_ok}, true, OutcomeKind::Success, ""},
    {"refused read: no reply was ever traced",
     Operation::Read,
     0,
     0,
     7,
     {},
     true,
     OutcomeKind::Refused,
     "request refused by the driver"},
    {"refused write",
     Operation::Write,
     6,
     0,
     71,
     {},
     true,
     OutcomeKind::Refused,
     "request refused by the driver"},
    {"E0 to a read has the refusal's status", Operation::Read, 0, 0, 7, e0_read, true,
     OutcomeKind::ControllerError, "controller answered E0 (device number error)"},
    {"E0 to a force",
     Operation::Force,
     129,
     0,
     71,
     {open_ok, reply("ST MR01203\r\n", "E0\r\n", KV1000_RECEIVE_ERROR_REPLY_E0), close_ok},
     true,
     OutcomeKind::ControllerError,
     "controller answered E0 (device number error)"},
    {"without the trace 7 stays ambiguous",
     Operation::Read,
     0,
     0,
     7,
     {},
     false,
     OutcomeKind::Refused,
     "request refused by the driver, or the controller answered E0 (device number error)"},
    {"read time-out", Operation::Read, 0, 0, 3, silent, true, OutcomeKind::TimedOut,
     "timed out waiting for the controller"},
    {"write time-out", Operation::Write, 0, 0, 67, silent, true, OutcomeKind::TimedOut,
     "timed out waiting for the controller"},
    {"E1: the digit comes from the error reply, not the close after it", Operation::Read, 0, 0, 6, e1_read,
     true, OutcomeKind::ControllerError, "controller answered E1 (command error)"},
    {"E4 to a write", Operation::Write, 0, 0, 70, e4_write, true, OutcomeKind::ControllerError,
     "controller answered E4 (write-protected)"},
    {"6 with no error reply in the trace",
     Operation::Read,
     0,
     0,
     6,
     {open_ok},
     true,
     OutcomeKind::ControllerError,
     "controller answered E1 or E4 (command error or write-protected)"},
    {"E2 to a read", Operation::Read, 0, 0, 63, e2_read, true, OutcomeKind::ControllerError,
     "controller answered E2 (other controller error)"},
    {"E5 to a force", Operation::Force, 129, 0, 127, e5_force, true, OutcomeKind::ControllerError,
     "controller answered E5 (other controller error)"},
    {"bad frame",
     Operation::Read,
     0,
     0,
     2,
     {reply("CR\r\n", "CX\r\n", KV1000_RECEIVE_BAD_FRAME)},
     true,
     OutcomeKind::BadReply,
     "malformed reply from the controller"},
    {"bad frame to a write",
     Operation::Write,
     0,
     0,
     66,
     {},
     true,
     OutcomeKind::BadReply,
     "malformed reply from the controller"},
    {"port failure on a read", Operation::Read, 0, 0, 16, {}, true, OutcomeKind::PortFailure, "port failure"},
    {"port failure on a relay force", Operation::Force, 129, 0, 80, silent, true, OutcomeKind::PortFailure,
     "port failure"},
    {"DM-bit force whose write back got E4", Operation::Force, 135, 0, 80, word_written_back_e4, true,
     OutcomeKind::ControllerError,
     "controller answered E4 (write-protected) (while reading or writing back the word)"},
    {"EM-bit force whose read timed out", Operation::Force, 136, 0, 80, word_read_timed_out, true,
     OutcomeKind::TimedOut, "timed out waiting for the controller (while reading or writing back the word)"},
    {"FM-bit force whose halves were all answered", Operation::Force, 137, 0, 80, word_halves_accepted, true,
     OutcomeKind::PortFailure, "port failure"},
    {"DM-bit force: an overcome error reply is not the cause", Operation::Force, 135, 0, 80, e1_then_accepted,
     true, OutcomeKind::PortFailure, "port failure"},
    {"unknown status",
     Operation::Read,
     0,
     0,
     200,
     {},
     true,
     OutcomeKind::UnknownFailure,
     "the driver failed with status 200, which is not one of its status codes"},
    {"a write status without bit 6",
     Operation::Write,
     0,
     0,
     7,
     {},
     true,
     OutcomeKind::UnknownFailure,
     "the driver failed with status 7, which is not one of its status codes"},
};

TEST(Outcome, StatusAndTraceGiveKindAndMessage) {
    for (const Case& expected : cases) {
        // Names the case in each failure, as the EXPECTs do not stop the loop.
        SCOPED_TRACE(expected.name);
        OperationReport report;
        report.operation = expected.operation;
        report.device_code = expected.device_code;
        report.result = expected.result;
        report.status = StatusReply{expected.status, 0x4B};
        // The report holds a pointer, so the trace must outlive the classify call; here it belongs
        // to the static table.
        report.trace = &expected.trace;
        report.trace_installed = expected.trace_installed;
        const Outcome outcome = classify(report);
        EXPECT_EQ(outcome.kind, expected.kind);
        // Compared whole, so rewording a message in classify means changing the table too; success
        // has an empty one.
        EXPECT_EQ(outcome.message, expected.message);
    }
}

}  // namespace
}  // namespace kvclient
