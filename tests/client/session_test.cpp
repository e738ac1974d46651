// A session against a driver given as plain functions: what kvhost puts
// into the request, what it takes from the trace, and how it notices a
// driver that stores more than the request asked for.
#include "client/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "address_of.h"
#include "client/request_runner.h"

namespace kvclient {
namespace {

// The fake driver's state: what it saw and what it is told to do.
struct FakeDriver {
    // Filled in by fake_init when the session attaches; while it is null, fake_operation traces
    // nothing at all.
    PacketTraceCallback callback = nullptr;
    // What fake_init returns. With 0 the fake still keeps the callback and still traces, so a
    // session that was told 0 goes on receiving records.
    int32_t init_result = 1;
    uint32_t port = 0;
    IoRequest request{};
    IoArg io_arg{};
    int calls = 0;
    // Copied whole, whatever count the request asks for, so a test can make the driver store too
    // much simply by putting extra bytes here.
    std::vector<uint8_t> store;  // bytes a read puts into the caller's buffer
    std::vector<uint8_t> data_seen;
    // 1 means carried out and 0 means failed; only with 0 does the fake fill in the caller's
    // StatusReply.
    int32_t result = 1;
    uint8_t status = 0;
    // sent, reply: a driver that carried a request out traced its replies
    std::vector<std::pair<std::string, std::string>> replies = {{"CR\r\n", "CC\r\n"}};
    // Goes to the last scripted reply only; the ones before it are traced with result 0.
    uint8_t reply_result = 0;
    std::function<void()> during;  // runs inside the call, as a signal or another thread would
};

// The driver entry points are plain functions with no context argument, so what they share has to
// be global. SessionTest::SetUp puts it back to its defaults before each test.
FakeDriver fake;

int32_t fake_init(uint32_t, const OptionEntry* options, uint16_t count) {
    for (uint16_t index = 0; index < count; ++index) {
        if (std::strcmp(options[index].name, "PKT_DBG_WRITE") == 0) {
            // The option carries the function pointer inside its value field, so the pointer is
            // taken out by copying its bytes rather than by a cast.
            std::memcpy(&fake.callback, &options[index].value, sizeof fake.callback);
        }
    }
    return fake.init_result;
}

// Traces every scripted reply from one reused buffer, as the driver does.
int32_t fake_operation(uint32_t port, IoRequest* request, StatusReply* status, uint8_t operation) {
    ++fake.calls;
    fake.port = port;
    // Request and address block are copied by value, because the tests look at them after the call
    // has returned and the caller's own objects may be gone by then.
    fake.request = *request;
    fake.io_arg = *request->io_arg;
    // Static, so that a session which wrongly kept these pointers would read overwritten text
    // instead of freed stack. Scripted texts longer than 63 characters would be cut.
    static char sent[64];
    static char received[64];
    PacketTrace trace{};
    for (size_t index = 0; index < fake.replies.size(); ++index) {
        std::snprintf(sent, sizeof sent, "%s", fake.replies[index].first.c_str());
        std::snprintf(received, sizeof received, "%s", fake.replies[index].second.c_str());
        trace.port = port;
        trace.request = request;
        trace.operation = operation;
        trace.result = index + 1 == fake.replies.size() ? fake.reply_result : 0;
        trace.sent_text = sent;
        trace.sent_length = static_cast<uint16_t>(std::strlen(sent));
        // Made-up times that tell the records apart: exchanges are sent at 100, 110, 120 and
        // answered at 105, 115, 125.
        trace.sent_time = static_cast<uint32_t>(100 + 10 * index);
        trace.reply_text = received;
        trace.reply_length = static_cast<uint16_t>(std::strlen(received));
        trace.reply_time = static_cast<uint32_t>(105 + 10 * index);
        if (fake.callback != nullptr) {
            fake.callback(&trace);
        }
    }
    // Runs after the traces are delivered and before data, status and result go back, so a stop
    // made here arrives while the call is still open.
    if (fake.during) {
        fake.during();
    }
    // Spoils the traced texts before the session gets control back: a record that holds pointers
    // instead of copies now shows only x's. The last byte is left alone and keeps the text
    // terminated.
    std::memset(sent, 'x', sizeof sent - 1);
    std::memset(received, 'x', sizeof received - 1);
    if (operation == 0) {
        // Done even when the call is about to report failure, so the tests can check that bytes
        // left in the buffer by a failed read are not passed on.
        std::memcpy(request->data, fake.store.data(), fake.store.size());
    } else {
        const auto* data = static_cast<const uint8_t*>(request->data);
        // The size is worked out from the request: one byte for a force, otherwise two bytes an
        // element, or four for data type 3. PT5 with count 1 and type 3 thus gives 2 * 1 * 2 = 4
        // bytes.
        fake.data_seen.assign(
            data, data + (operation == 2 ? 1 : 2 * request->count * (request->data_type == 3 ? 2 : 1)));
    }
    if (fake.result == 0) {
        status->code = fake.status;
        status->tag = request->io_arg->tag;
    }
    return fake.result;
}

// The three entry points differ only in the operation number they pass on: 0 reads, 1 writes, 2
// forces. The same number appears in the trace records.
int32_t fake_read(uint32_t port, IoRequest* request, StatusReply* status) {
    return fake_operation(port, request, status, 0);
}
int32_t fake_write(uint32_t port, IoRequest* request, StatusReply* status) {
    return fake_operation(port, request, status, 1);
}
int32_t fake_force(uint32_t port, IoRequest* request, StatusReply* status) {
    return fake_operation(port, request, status, 2);
}

DriverApi fake_api() {
    DriverApi api;
    api.init_controller_driver = fake_init;
    api.read_command = fake_read;
    api.write_command = fake_write;
    api.force_command = fake_force;
    return api;
}

// Each test starts from a fresh fake and must attach its session after that, since attaching is
// what installs the callback. The three option values differ from one another, so a mix-up of the
// request's fields would show.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = FakeDriver{};
        options.timeout_ms = 1500;
        options.retries = 4;
        options.delay_ms = 20;
    }
    ConnectionOptions options;
};

TEST_F(SessionTest, ReadRequestCarriesTheAddressBlockAndTheConnectionOptions) {
    Session session;
    session.attach(fake_api(), 7, options);
    ASSERT_NE(fake.callback, nullptr) << "the trace option is always installed";

    ReadPlan plan;
    const AddressParse parsed = parse_address("DM1193046");  // 0x123456
    ASSERT_TRUE(plan_read(parsed.address, 3, Format::Unsigned, plan).ok);
    fake.store = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00};
    const ReadResult result = run_read_plan(session, plan);

    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.port, 7u);
    EXPECT_EQ(fake.io_arg.device_code, 0);
    // The device number travels low byte first: 0x123456 becomes 56, 34, 12. Three different bytes
    // make a wrong order visible.
    EXPECT_EQ(fake.io_arg.address[0], 0x56);
    EXPECT_EQ(fake.io_arg.address[1], 0x34);
    EXPECT_EQ(fake.io_arg.address[2], 0x12);
    EXPECT_EQ(fake.io_arg.bit, 0);
    EXPECT_EQ(fake.request.data_type, 2);
    EXPECT_EQ(fake.request.offset, 0);
    EXPECT_EQ(fake.request.count, 3);
    EXPECT_EQ(fake.request.timeout_ms, 1500);
    EXPECT_EQ(fake.request.retry_limit, 4);
    EXPECT_EQ(fake.request.post_delay_ms, 20);
    ASSERT_EQ(result.call.outcome.kind, OutcomeKind::Success);
    ASSERT_EQ(result.values.size(), 3u);
    // Labels count up from the first device, so the third value belongs to 1193046 + 2.
    EXPECT_EQ(result.values[2].label, "DM1193048");
    EXPECT_EQ(result.values[2].text, "3");
}

TEST_F(SessionTest, TraceRecordsAreCopiedBeforeTheDriverReusesItsBuffers) {
    Session session;
    session.attach(fake_api(), 1, options);
    fake.replies = {{"CR\r\n", "CC\r\n"}, {"RD DM00100\r\n", "00042\r\n"}, {"CQ\r\n", "CF\r\n"}};
    fake.store = {42, 0};
    ReadPlan plan;
    ASSERT_TRUE(plan_read(address_of("DM100"), 1, Format::Unsigned, plan).ok);
    const ReadResult result = run_read_plan(session, plan);

    ASSERT_EQ(result.call.trace.size(), 3u);
    EXPECT_EQ(result.call.trace[1].sent, "RD DM00100\r\n");
    EXPECT_EQ(result.call.trace[1].reply, "00042\r\n");
    // The third record has index 2, so its reply time is 105 + 10 * 2.
    EXPECT_EQ(result.call.trace[2].reply_time, 125u);
    EXPECT_EQ(session.trace().size(), 3u);
}

TEST_F(SessionTest, ALongSessionKeepsOnlyItsLatestTraceRecords) {
    Session session;
    session.attach(fake_api(), 1, options);
    fake.replies = {{"CR\r\n", "CC\r\n"}, {"RD DM00100\r\n", "00042\r\n"}, {"CQ\r\n", "CF\r\n"}};
    fake.store = {42, 0};
    ReadPlan plan;
    ASSERT_TRUE(plan_read(address_of("DM100"), 1, Format::Unsigned, plan).ok);
    // Three records a call: the division may round away up to two records, and the ten extra calls
    // add thirty, so the limit is passed by at least 28 whatever its value.
    const size_t calls = Session::kept_trace_records / 3 + 10;
    for (size_t call = 0; call < calls; ++call) {
        // The call's own result must still hold all three of its records after the session has
        // begun to drop old ones.
        ASSERT_EQ(run_read_plan(session, plan).call.trace.size(), 3u);
    }
    ASSERT_EQ(session.trace().size(), Session::kept_trace_records);
    // The oldest went; the last call's records are the last three.
    EXPECT_EQ(session.trace().back().reply, "CF\r\n");
    EXPECT_EQ(session.trace()[session.trace().size() - 2].sent, "RD DM00100\r\n");
}

TEST_F(SessionTest, ARefusalAndAnE0ReplyAreToldApartByTheTrace) {
    Session session;
    session.attach(fake_api(), 1, options);
    fake.result = 0;
    fake.status = 71;
    fake.replies.clear();  // refused before the line
    WritePlan plan;
    ASSERT_TRUE(plan_write(address_of("DM100"), {"5"}, Format::Unsigned, plan).ok);
    EXPECT_EQ(run_write_plan(session, plan).outcome.message, "request refused by the driver");

    // Result 0 and status 71 stay as they were above; only the traced exchange and its reply
    // result change, so the different message can come from nothing else.
    fake.replies = {{"CR\r\n", "CC\r\n"}, {"WR DM00100 00005\r\n", "E0\r\n"}};
    fake.reply_result = KV1000_RECEIVE_ERROR_REPLY_E0;
    const CallResult answered = run_write_plan(session, plan);
    EXPECT_EQ(answered.outcome.kind, OutcomeKind::ControllerError);
    EXPECT_EQ(answered.outcome.message, "controller answered E0 (device number error)");
}

TEST_F(SessionTest, WithoutTheTraceOptionARefusalIsReportedAsAmbiguous) {
    fake.init_result = 0;
    Session session;
    session.attach(fake_api(), 1, options);
    fake.result = 0;
    fake.status = 7;
    ReadPlan plan;
    ASSERT_TRUE(plan_read(address_of("DM100"), 1, Format::Unsigned, plan).ok);
    fake.store = {0, 0};
    EXPECT_EQ(run_read_plan(session, plan).call.outcome.message,
              "request refused by the driver, or the controller answered E0 (device number error)");
}

TEST_F(SessionTest, ADriverThatStoresPastTheRequestIsCaught) {
    Session session;
    session.attach(fake_api(), 1, options);
    ReadPlan plan;
    ASSERT_TRUE(plan_read(address_of("MR1203"), 1, Format::Unsigned, plan).ok);
    // The fake really writes the second byte, so this test relies on the session's buffer having
    // room beyond the single byte requested.
    fake.store = {1, 0};  // two bytes for a single bit: one too many
    const ReadResult result = run_read_plan(session, plan);
    EXPECT_EQ(result.call.outcome.kind, OutcomeKind::UnknownFailure);
    EXPECT_EQ(result.call.outcome.message, "the driver stored beyond the 1 byte(s) of this request's buffer");
    EXPECT_TRUE(result.values.empty());
}

TEST_F(SessionTest, WriteAndForceHandTheirBytesOver) {
    Session session;
    session.attach(fake_api(), 1, options);
    WritePlan write;
    ASSERT_TRUE(plan_write(address_of("PT5"), {"100000"}, Format::Unsigned, write).ok);
    ASSERT_EQ(run_write_plan(session, write).outcome.kind, OutcomeKind::Success);
    EXPECT_EQ(fake.request.data_type, 3);
    EXPECT_EQ(fake.request.count, 1);
    // 100000 is 0x000186A0, sent as four bytes with the lowest first.
    EXPECT_EQ(fake.data_seen, (std::vector<uint8_t>{0xA0, 0x86, 0x01, 0x00}));

    ForcePlan force;
    ASSERT_TRUE(plan_force(address_of("T7", TimerView::Contact), true, force).ok);
    ASSERT_EQ(run_force_plan(session, force).outcome.kind, OutcomeKind::Success);
    EXPECT_EQ(fake.io_arg.device_code, 133);
    // For a timer contact the timer's number goes into the bit field, and the forced state is a
    // single byte, 1 for on.
    EXPECT_EQ(fake.io_arg.bit, 7);
    EXPECT_EQ(fake.request.data_type, 1);
    EXPECT_EQ(fake.data_seen, (std::vector<uint8_t>{1}));
}

// Every way a read can end without data: the caller gets the failure and
// never a value, whatever the driver left in the buffer.
TEST_F(SessionTest, AReadThatDidNotSucceedGivesNoValues) {
    struct Case {
        const char* name;
        int32_t result;
        uint8_t status;
        bool traced;
        bool stop_before;
        bool stop_during;
        OutcomeKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"the close notice: carried out, nothing traced", 1, 0, false, false, false, OutcomeKind::Stopped,
         "the driver's communication is closed: nothing was read or written"},
        {"stopped before the call", 1, 0, true, true, false, OutcomeKind::Stopped,
         "stopped before the controller answered"},
        {"stopped while the driver ran, which then says carried out", 1, 0, true, false, true,
         OutcomeKind::Stopped, "stopped before the controller answered"},
        {"stopped while the driver ran, which then times out", 0, 3, true, false, true, OutcomeKind::Stopped,
         "stopped before the controller answered"},
        {"failed, and no status written", 0, 0xFF, true, false, false, OutcomeKind::UnknownFailure,
         "the driver failed with status 255, which is not one of its status codes"},
        {"failed with a time-out", 0, 3, true, false, false, OutcomeKind::TimedOut,
         "timed out waiting for the controller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case resets the fake itself. This has to
        // come before attach, or the newly installed callback would be wiped out.
        fake = FakeDriver{};
        fake.store = {0x34, 0x12};  // what a broken driver might still have stored
        fake.result = c.result;
        fake.status = c.status;
        if (!c.traced) {
            fake.replies.clear();
        }
        if (c.status == 0xFF) {
            fake.result = 0;  // the fake writes the status only with a code; 0xFF is the session's marker
        }
        Session session;
        session.attach(fake_api(), 1, options);
        if (c.stop_before) {
            session.request_stop();
        }
        if (c.stop_during) {
            // The lambda refers to this pass's session, which ends with the pass; the reset at the
            // top of the next one drops the lambda before another call can run it.
            fake.during = [&session] { session.request_stop(); };
        }
        ReadPlan plan;
        ASSERT_TRUE(plan_read(address_of("DM100"), 1, Format::Unsigned, plan).ok);
        const ReadResult result = run_read_plan(session, plan);
        EXPECT_EQ(result.call.outcome.kind, c.kind);
        EXPECT_EQ(result.call.outcome.message, c.message);
        EXPECT_TRUE(result.values.empty());
        EXPECT_TRUE(result.bytes.empty());
        // A stop made beforehand keeps the driver from being called at all; in the other cases it
        // is called exactly once, so a failure or time-out is not tried again at this level.
        EXPECT_EQ(fake.calls, c.stop_before ? 0 : 1);
        EXPECT_EQ(session.stopped(), c.stop_before || c.stop_during);
    }
}

}  // namespace
}  // namespace kvclient

namespace kvclient {
namespace {

// The host library's reason for a port that did not open names the port
// itself; kvhost's message says it once.
TEST(OpenFailureText, NamesThePortOnce) {
    struct Case {
        const char* port;
        const char* reason;
        const char* text;
    };
    // The port's name may stand at the end, in the middle or already in a finished "cannot open"
    // sentence, and the linking word before it ("for", "opening") goes with it. An empty reason
    // leaves no dangling colon. In the last row the port is a prefix of the name in the reason, so
    // a bare substring match would cut it wrongly and leave a stray 0.
    const Case cases[] = {
        {"/dev/ttyUSB9", "no such serial device: /dev/ttyUSB9",
         "cannot open /dev/ttyUSB9: no such serial device"},
        {"the built-in simulator", "cannot open the built-in simulator: unsupported baud rate 14400",
         "cannot open the built-in simulator: unsupported baud rate 14400"},
        {"/dev/x", "unsupported baud rate 14400 for /dev/x (300 to 115200, standard rates only)",
         "cannot open /dev/x: unsupported baud rate 14400 (300 to 115200, standard rates only)"},
        {"/dev/x", "permission denied opening /dev/x: the user needs read and write access to it",
         "cannot open /dev/x: permission denied: the user needs read and write access to it"},
        {"/dev/x", "cannot open /dev/x: Input/output error", "cannot open /dev/x: Input/output error"},
        {"/dev/x", "", "cannot open /dev/x"},
        // Another port's name is not this one's.
        {"/dev/ttyUSB1", "no such serial device: /dev/ttyUSB10",
         "cannot open /dev/ttyUSB1: no such serial device: /dev/ttyUSB10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open_failure_text(c.port, c.reason), c.text) << c.reason;
    }
}

}  // namespace
}  // namespace kvclient
