// A merged read against a controller that lacks one element: refused with
// E0, it is read again part by part; a line that fails, or an E1, is no
// reason to, and neither is a read of one part.
#include "client/merged_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kvclient {
namespace {

// The controller's DM words 0 to 19, without DM7; what the line does to
// the next read instead of answering it.
enum class LineAnswer : uint8_t { Memory, TimeOut, CommandError };

// Puts a fake controller behind a Session and checks when read_merged falls back to reading its
// parts. The fixture attaches init and read as the driver's functions; init picks the trace
// callback out of the options, and read logs the request, sends one trace record through that
// callback and then fills in either the status or the data. All of this goes through one global,
// so the tests set the answer there beforehand and look at the log of requests afterwards.
struct Controller {
    PacketTraceCallback callback = nullptr;
    LineAnswer answer = LineAnswer::Memory;
    std::vector<std::pair<uint32_t, uint16_t>> reads;  // address, count
};
Controller controller;

// Finds the trace callback by its option name and copies its bytes out of the value. It has to run
// before read, which calls through the pointer stored here.
int32_t init(uint32_t, const OptionEntry* options, uint16_t count) {
    for (uint16_t index = 0; index < count; ++index) {
        if (std::strcmp(options[index].name, "PKT_DBG_WRITE") == 0) {
            std::memcpy(&controller.callback, &options[index].value, sizeof controller.callback);
        }
    }
    return 1;
}

// One bracket traced as the driver traces it; the command's reply decides.
int32_t read(uint32_t port, IoRequest* request, StatusReply* status) {
    const uint32_t first = request->io_arg->address[0] | (request->io_arg->address[1] << 8);
    controller.reads.emplace_back(first, request->count);
    // True when the range holds DM7: DM4 with count 6 ends before DM10 and does, DM8 with count 2
    // starts past it and does not.
    const bool lacks = first <= 7 && first + request->count > 7;
    std::string reply = "OK";
    uint8_t result = 0;
    uint8_t code = 0;
    if (controller.answer == LineAnswer::TimeOut) {
        reply = "";
        result = 3;
        code = 3;
    } else if (controller.answer == LineAnswer::CommandError) {
        reply = "E1\r\n";
        result = 6;
        code = 6;
    } else if (lacks) {
        reply = "E0\r\n";
        result = 7;
        code = 7;
    }
    // Static, because the trace record carries only pointers to these texts; the next read
    // overwrites them.
    static char sent[32];
    static char received[32];
    std::snprintf(sent, sizeof sent, "RDS DM%05u %u\r\n", first, request->count);
    std::snprintf(received, sizeof received, "%s", reply.c_str());
    PacketTrace trace{};
    trace.port = port;
    trace.request = request;
    trace.sent_text = sent;
    trace.sent_length = static_cast<uint16_t>(std::strlen(sent));
    trace.reply_text = received;
    trace.reply_length = static_cast<uint16_t>(std::strlen(received));
    trace.result = result;
    // Sent before the early return for errors, so a failed read leaves a record too.
    controller.callback(&trace);
    if (code != 0) {
        status->code = code;
        status->tag = request->io_arg->tag;
        return 0;
    }
    auto* data = static_cast<uint8_t*>(request->data);
    for (uint16_t word = 0; word < request->count; ++word) {
        // A word's value is 100 plus its number, low byte first, so DM5 reads 105 and a value
        // tells which word it came from.
        data[2 * word] = static_cast<uint8_t>(100 + first + word);
        data[2 * word + 1] = 0;
    }
    return 1;
}

ReadPlan words(uint32_t first, uint32_t count) {
    ReadPlan plan;
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // a plan.
    EXPECT_TRUE(plan_read(Address{0, first, 0}, count, Format::Unsigned, plan).ok);
    return plan;
}

class MergedReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drops the log, the answer and the callback left by the test before.
        controller = Controller{};
        DriverApi api;
        api.init_controller_driver = init;
        api.read_command = read;
        session_.attach(api, 1, ConnectionOptions{});
    }
    Session session_;
};

TEST_F(MergedReadTest, ARefusedReadIsTakenAgainPartByPartAndOnlyTheLackingPartFails) {
    // DM4-5, DM6-7 and DM8-9 in one request: the controller has no DM7.
    const MergedRead result = read_merged(session_, words(4, 6), {words(4, 2), words(6, 2), words(8, 2)});
    EXPECT_EQ(result.merged.call.outcome.kind, OutcomeKind::ControllerError);
    ASSERT_EQ(result.parts.size(), 3u);
    // One merged request and three for the parts.
    EXPECT_EQ(result.requests, 4u);
    EXPECT_EQ(controller.reads, (std::vector<std::pair<uint32_t, uint16_t>>{{4, 6}, {4, 2}, {6, 2}, {8, 2}}));
    EXPECT_EQ(result.parts[0].call.outcome.kind, OutcomeKind::Success);
    ASSERT_EQ(result.parts[0].values.size(), 2u);
    EXPECT_EQ(result.parts[0].values[1].raw, 105u);
    EXPECT_EQ(result.parts[1].call.outcome.kind, OutcomeKind::ControllerError);
    EXPECT_TRUE(result.parts[1].values.empty());
    EXPECT_EQ(result.parts[2].call.outcome.kind, OutcomeKind::Success);
    EXPECT_EQ(result.parts[2].values[0].raw, 108u);
    EXPECT_EQ(result.trace.size(), 4u);  // every request's records, in order
}

TEST_F(MergedReadTest, NoSecondTryWhenNothingSaysThatOnePartIsAtFault) {
    struct Case {
        const char* what;
        LineAnswer answer;
        ReadPlan merged;
        std::vector<ReadPlan> parts;
        OutcomeKind kind;
    };
    // The time-out and E1 rows read over DM7 as well, so it is the kind of failure and not the
    // range that prevents the second try. The last row does get E0, but reading its single part
    // would repeat the same request.
    const Case cases[] = {
        {"all there", LineAnswer::Memory, words(8, 4), {words(8, 2), words(10, 2)}, OutcomeKind::Success},
        {"the line times out",
         LineAnswer::TimeOut,
         words(4, 6),
         {words(4, 2), words(6, 4)},
         OutcomeKind::TimedOut},
        {"a command error",
         LineAnswer::CommandError,
         words(4, 6),
         {words(4, 2), words(6, 4)},
         OutcomeKind::ControllerError},
        {"one part only", LineAnswer::Memory, words(6, 2), {words(6, 2)}, OutcomeKind::ControllerError},
    };
    for (const Case& c : cases) {
        // Only the log is cleared here: a fresh Controller would also lose the callback init
        // stored.
        controller.reads.clear();
        controller.answer = c.answer;
        const MergedRead result = read_merged(session_, c.merged, c.parts);
        EXPECT_EQ(result.merged.call.outcome.kind, c.kind) << c.what;
        EXPECT_TRUE(result.parts.empty()) << c.what;
        EXPECT_EQ(result.requests, 1u) << c.what;
        EXPECT_EQ(controller.reads.size(), 1u) << c.what;
    }
}

}  // namespace
}  // namespace kvclient
