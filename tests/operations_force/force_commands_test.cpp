// The set and reset commands of the bit devices that have their own: one
// "ST" or "RS" command in one bracket.
#include "tests/operations_force/force_fixture.h"

namespace kv::test {
namespace {

// The last three fields default to one element of bit type at no offset, so a row names them only
// where it varies them. The command is written without its CR LF, which bracket() adds.
struct DirectForce {
    const char* name;
    uint16_t code;
    uint32_t address;
    uint16_t bit;
    uint8_t data_byte;
    std::string command;
    uint8_t data_type = 1;
    uint16_t offset = 0;
    uint16_t count = 1;
};

// Each row starts on a link that is already up, so the transcript holds the bracket and the pause
// alone.
TEST_F(ForceTest, SendsOneSetOrResetCommand) {
    // The expected numbers come from adding bit and offset and carrying every 16 bits into the
    // address. CR channel 5, bit 12, offset 6 gives 18, so channel 6, bit 2: CR0602. B numbers are
    // the whole bit number in hexadecimal: word 2, bit 10 is 42, or 002A. With data type 2 the
    // offset moves whole words instead, so MR 10 plus 3 is 13 and bit 4 stays. T, C and CTC use
    // the sum itself as the contact number, 5 + 3 giving T0008.
    const DirectForce cases[] = {
        // The worked commands.
        {"CR set", 128, 1, 5, 1, "ST CR0105"},
        {"MR reset", 129, 12, 3, 0, "RS MR01203"},
        {"LR set", 130, 7, 15, 1, "ST LR00715"},
        {"B set, hexadecimal", 138, 2, 10, 1, "ST B002A"},
        {"T contact set", 133, 0, 7, 1, "ST T0007"},
        {"CTC contact reset", 132, 0, 3, 0, "RS CTC3"},
        // The other devices.
        {"R set, with its letter", 131, 5, 2, 1, "ST R00502"},
        {"C contact reset", 134, 0, 12, 0, "RS C0012"},
        // Any non-zero byte sets.
        {"set by 2", 128, 1, 5, 2, "ST CR0105"},
        {"set by 255", 128, 1, 5, 255, "ST CR0105"},
        {"reset by 0", 128, 1, 5, 0, "RS CR0105"},
        // The bit from the address arithmetic.
        {"CR bit offset carries into the next channel", 128, 5, 12, 1, "ST CR0602", 1, 6},
        {"B bit 15 and offset 1", 138, 16, 15, 1, "ST B0110", 1, 1},
        {"MR offset in words", 129, 10, 4, 1, "ST MR01304", 2, 3},
        {"T contact number and offset", 133, 0, 5, 1, "ST T0008", 1, 3},
        // The count does not matter.
        {"count 0", 128, 1, 5, 1, "ST CR0105", 1, 0, 0},
        {"count 5", 128, 1, 5, 1, "ST CR0105", 1, 0, 5},
    };
    for (const DirectForce& row : cases) {
        SCOPED_TRACE(row.name);
        // The framework calls SetUp once per test, so each row after the first has to call it for
        // itself.
        SetUp();
        link_up();
        set_request(row.code, row.address, row.bit, row.data_byte, row.data_type, row.offset, row.count);
        const RequestFields before = fields();

        EXPECT_EQ(force(), 1);

        expect_transcript(bracket(row.command) + std::vector<std::string>{"sleep 4"});
        EXPECT_TRUE(status_untouched());
        EXPECT_EQ(fields(), before);
        // One trace per exchange: open, command and close. All three carry the force's operation
        // number 2, where a read traces 0 and a write 1.
        EXPECT_THAT(traced_operations(), ::testing::ElementsAre(2, 2, 2));
        for (const PacketTrace& trace : traces) {
            EXPECT_EQ(trace.request, &request);
        }
        // An assertion that ends the test, because the next line indexes the second trace.
        ASSERT_EQ(traces.size(), 3u);
        // The two extra bytes are CR LF: "ST CR0105" has 9 characters and is sent as 11.
        EXPECT_EQ(traces[1].sent_length, row.command.size() + 2);
        // link_up() leaves the state as after a read, so this shows that the force itself switched
        // the receiver.
        EXPECT_EQ(link_state.receiver_mode, ReceiverModeWrite);
        // The length of "OK" with its CR LF.
        EXPECT_EQ(link_state.expected_reply_length, 4);
        expect_data_untouched();
        // SetUp restores neither the status nor the traces, so they are put back here for the next
        // row.
        status = StatusMarker;
        traces.clear();
    }
}

// Without link_up() the force must bring the link up itself, and the set-up has to come before the
// bracket.
TEST_F(ForceTest, FirstRequestSetsUpTheLinkBeforeItsCommand) {
    set_request(128, 1, 5, 1);
    EXPECT_EQ(force(), 1);
    expect_transcript(link_set_up_at_9600() + bracket("ST CR0105") + std::vector<std::string>{"sleep 4"});
    EXPECT_TRUE(status_untouched());
}

struct Rejection {
    const char* name;
    uint16_t code;
    uint8_t data_type;
};

TEST_F(ForceTest, RefusesWithoutPortTrafficOrPause) {
    // Codes 128 to 138 are the accepted bit devices, so 127 and 139 test both edges. The last
    // three rows pair an accepted code with an invalid data type, which must be refused on its own
    // account.
    const Rejection rejections[] = {
        {"DM word", 0, 2},
        {"Z", 5, 2},
        {"T", 12, 2},
        {"ZD", 16, 2},
        {"R word", 21, 2},
        {"first invalid code", 22, 1},
        {"code 127", 127, 1},
        {"code 139", 139, 1},
        {"largest code", 0xFFFF, 1},
        {"data type 0", 128, 0},
        {"data type 6", 135, 6},
        {"data type 8", 138, 8},
    };
    for (const Rejection& rejection : rejections) {
        SCOPED_TRACE(rejection.name);
        SetUp();
        set_request(rejection.code, 100, 3, 1, rejection.data_type);

        EXPECT_EQ(force(), 0);

        EXPECT_EQ(status.code, 71);
        EXPECT_EQ(status.tag, Tag);
        // The pause would be logged as "sleep 4", so an empty log rules that out as well as port
        // traffic.
        EXPECT_THAT(host.log(), ::testing::IsEmpty());
        EXPECT_THAT(traces, ::testing::IsEmpty());
        EXPECT_EQ(link_state.saved_baud_rate, 0u) << "the link is not touched";
        status = StatusMarker;
    }
}

struct CommandFailure {
    const char* name;
    Reply reply;
    std::vector<std::string> transcript;
    uint8_t status;
};

TEST_F(ForceTest, FailedCommandGivesTheCycleStatusAndKeepsTheLink) {
    // SetUp allows one attempt, so neither failure is repeated. An error reply 1 still gets the
    // closing CQ, while silence ends the cycle without it; both are followed by the pause.
    const CommandFailure failures[] = {
        {"error reply 1",
         Reply("E1\r\n"),
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 ST CR0105\r\n", "read E1\r\n", "idle *",
          "write@9600 CQ\r\n", "read CF\r\n", "sleep 4"},
         70},
        {"no reply",
         Reply::silence(),
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 ST CR0105\r\n", "idle *", "sleep 4"},
         67},
    };
    for (const CommandFailure& failure : failures) {
        SCOPED_TRACE(failure.name);
        SetUp();
        controller.reset();
        link_up();
        set_request(128, 1, 5, 1);
        controller.expect("ST CR0105\r\n", failure.reply);

        EXPECT_EQ(force(), 0);

        expect_transcript(failure.transcript);
        EXPECT_EQ(status.code, failure.status);
        EXPECT_EQ(status.tag, Tag);
        EXPECT_EQ(link_state.link_set_up, 1) << "a force keeps the link, even after a time-out";
        EXPECT_EQ(link_state.saved_baud_rate, 9600u);
        status = StatusMarker;
    }
}

TEST_F(ForceTest, PortFailureOnTheCommand) {
    link_up();
    set_request(130, 7, 15, 1);
    // The opening CR is the first write, so the second is the command itself.
    host.fail_write(2);
    EXPECT_EQ(force(), 0);
    expect_transcript(
        {"write@9600 CR\r\n", "read CC\r\n", "write@9600 ST LR00715\r\n failed 1", "flush 1", "flush 0"});
    EXPECT_EQ(status.code, 80);
    EXPECT_EQ(status.tag, Tag);
}

}  // namespace
}  // namespace kv::test
