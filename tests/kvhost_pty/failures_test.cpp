// What kvhost reports when the controller on the terminal stays silent,
// answers with an error reply, or answers too slowly for the time-out:
// exit code, message, the status byte in --json, and the trace of both
// outputs.
#include <sstream>

#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

struct FailureCase {
    const char* name;
    std::vector<std::string> sim_options;
    std::vector<std::string> command;  // kvhost's arguments before --port
    Transcript trace;
    int exit_code;
    int status;  // StatusReply.code, as --json shows it
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class Failures : public KvhostOnPty, public ::testing::WithParamInterface<FailureCase> {};

// Runs the command with --trace, then with --json --trace, each on a fresh
// terminal session of the same simulator.
TEST_P(Failures, ExitCodeMessageStatusAndTrace) {
    const FailureCase& c = GetParam();
    ASSERT_TRUE(start_sim("", c.sim_options));

    std::vector<std::string> text_args = c.command;
    text_args.push_back("--trace");
    RunResult text = on_port(text_args);
    EXPECT_EQ(text.exit_code, c.exit_code) << describe(text);
    EXPECT_NE(text.err.find(c.message), std::string::npos) << describe(text);
    EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1) << "one line on stderr: " << text.err;
    EXPECT_EQ(text_trace(text.out), c.trace);
    // A short time-out and one attempt keep every failure quick; kvhost's
    // default (3 s, 3 attempts) would take far longer.
    EXPECT_LT(text.elapsed.count(), 2500) << describe(text);

    std::vector<std::string> json_args = c.command;
    json_args.insert(json_args.end(), {"--json", "--trace"});
    RunResult json = on_port(json_args);
    EXPECT_EQ(json.exit_code, c.exit_code) << describe(json);
    const nlohmann::json document = json_output(json);
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document.value("ok", true), false);
    const nlohmann::json& error = document["error"];
    ASSERT_TRUE(error.is_object()) << json.out;
    EXPECT_EQ(error.value("status", -1), c.status);
    EXPECT_EQ(error.value("exit_code", -1), c.exit_code);
    EXPECT_NE(error.value("message", "").find(c.message), std::string::npos) << json.out;
    EXPECT_EQ(json_trace(document["trace"]), c.trace);
}

// Long enough for a loaded machine to pass on the replies that do come.
const std::vector<std::string> Quick{"--timeout", "250", "--retries", "1"};

std::vector<std::string> quick(std::vector<std::string> command) {
    command.insert(command.end(), Quick.begin(), Quick.end());
    return command;
}

// Every reply of the simulator turned into the error reply "E<digit>".
std::vector<std::string> error_replies(const char* digit) {
    return {"--fault-rate", "1000000", "--fault-kinds", "error", "--error-digits", digit};
}

const TraceStep open_unanswered{"read", "CR\\r\\n", "(no reply)", "timed out"};
constexpr const char* TimedOut = "timed out waiting for the controller";

TraceStep refused_open(const char* operation, const char* reply, const char* result) {
    return {operation, "CR\\r\\n", reply, result};
}

INSTANTIATE_TEST_SUITE_P(
    OnThePty, Failures,
    ::testing::Values(
        // Silence: the controller listens at a rate the host never uses.
        FailureCase{"read_at_a_rate_the_controller_does_not_hear",
                    {"--fixed-rate", "38400"},
                    quick({"read", "DM100"}),
                    {open_unanswered},
                    4,
                    3,
                    TimedOut},
        FailureCase{"force_at_a_rate_the_controller_does_not_hear",
                    {"--fixed-rate", "38400"},
                    quick({"force", "MR1203", "on"}),
                    {{"force", "CR\\r\\n", "(no reply)", "timed out"}},
                    4,
                    67,
                    TimedOut},
        // The controller accepts the speed change but stays at 9600: the
        // close at 38400 goes unheard, the driver gives up the change and
        // tries again at 38400, once.
        FailureCase{"speed_change_the_controller_does_not_follow",
                    {"--fixed-rate", "9600"},
                    quick({"read", "DM100", "--baud", "38400"}),
                    {{"read", "CR\\r\\n", "CC\\r\\n", "complete"},
                     {"read", "SP 2\\r\\n", "OK\\r\\n", "complete"},
                     {"read", "CQ\\r\\n", "(no reply)", "timed out"},
                     open_unanswered},
                    4,
                    3,
                    TimedOut},
        FailureCase{"every_reply_dropped",
                    {"--fault-rate", "1000000", "--fault-kinds", "drop"},
                    quick({"write", "DM100", "7"}),
                    {{"write", "CR\\r\\n", "(no reply)", "timed out"}},
                    4,
                    67,
                    TimedOut},
        // Error replies of the simulator itself: numbers beyond its ranges.
        FailureCase{"read_beyond_the_last_DM",
                    {},
                    quick({"read", "DM65535"}),
                    bracket("read", "RD DM65535\\r\\n", "E0\\r\\n", "error E0 (device number error)"),
                    5,
                    7,
                    "the controller has no DM65535 (DM has DM0 to DM65534): device number out of range (E0)"},
        FailureCase{"write_beyond_the_last_DM",
                    {},
                    quick({"write", "DM65535", "1"}),
                    bracket("write", "WR DM65535 00001\\r\\n", "E0\\r\\n", "error E0 (device number error)"),
                    5,
                    71,
                    "the controller has no DM65535 (DM has DM0 to DM65534): device number out of range (E0)"},
        FailureCase{
            "force_of_a_relay_channel_beyond_999",
            {},
            quick({"force", "MR100000", "on"}),
            bracket("force", "ST MR100000\\r\\n", "E0\\r\\n", "error E0 (device number error)"),
            5,
            71,
            "the controller has no MR100000 (MR has MR000 to MR99915): device number out of range (E0)"},
        // Injected error replies, to the open step already.
        FailureCase{"E1_to_a_read",
                    error_replies("1"),
                    quick({"read", "DM100"}),
                    {refused_open("read", "E1\\r\\n", "error E1 (command error)")},
                    5,
                    6,
                    "controller answered E1 (command error)"},
        FailureCase{"E4_to_a_write",
                    error_replies("4"),
                    quick({"write", "DM100", "5"}),
                    {refused_open("write", "E4\\r\\n", "error E4 (write-protected)")},
                    5,
                    70,
                    "controller answered E4 (write-protected)"},
        FailureCase{"E2_to_a_read",
                    error_replies("2"),
                    quick({"read", "DM100"}),
                    {refused_open("read", "E2\\r\\n", "error E2 (other controller error)")},
                    5,
                    63,
                    "controller answered E2 (other controller error)"},
        FailureCase{"E3_to_a_force",
                    error_replies("3"),
                    quick({"force", "MR1203", "on"}),
                    {refused_open("force", "E3\\r\\n", "error E3 (other controller error)")},
                    5,
                    127,
                    "controller answered E3 (other controller error)"},
        FailureCase{"E5_to_a_write",
                    error_replies("5"),
                    quick({"write", "DM100", "5"}),
                    {refused_open("write", "E5\\r\\n", "error E5 (other controller error)")},
                    5,
                    127,
                    "controller answered E5 (other controller error)"},
        // A DM bit force reports its read half's failure as a port failure;
        // kvhost names the real cause from the trace.
        FailureCase{"E0_to_a_DM_bit_force",
                    error_replies("0"),
                    quick({"force", "DM100.3", "on"}),
                    {refused_open("read", "E0\\r\\n", "error E0 (device number error)")},
                    5,
                    80,
                    "the controller has no DM100.3: device number out of range (E0) (while reading or "
                    "writing back the word)"},
        // E7 is no error reply the driver knows: a malformed reply.
        FailureCase{"E7_to_a_read",
                    error_replies("7"),
                    quick({"read", "DM100"}),
                    {refused_open("read", "E7\\r\\n", "bad frame")},
                    6,
                    2,
                    "malformed reply from the controller"}),
    [](const ::testing::TestParamInfo<FailureCase>& failure_info) { return failure_info.param.name; });

// A 48-item timer read at 9600 is 1153 characters, 1.2 s on the wire: the
// time-out must cover the whole reply, not the gap between two bytes.
TEST_F(KvhostOnPty, TimeOutMustCoverTheWholeReply) {
    ASSERT_TRUE(start_sim("T0047 = 123\n"));
    RunResult short_wait = on_port({"read", "T0", "48", "--timeout", "1000", "--retries", "1", "--trace"});
    EXPECT_EQ(short_wait.exit_code, 4) << describe(short_wait);
    EXPECT_EQ(text_trace(short_wait.out),
              (Transcript{{"read", "CR\\r\\n", "CC\\r\\n", "complete"},
                          {"read", "RDS T0000 48\\r\\n", "(no reply)", "timed out"}}));

    RunResult long_wait = on_port({"read", "T0", "48", "--timeout", "2000", "--retries", "1"});
    ASSERT_EQ(long_wait.exit_code, 0) << describe(long_wait);
    EXPECT_EQ(long_wait.err, "") << "no warning when the time-out covers the reply";
    EXPECT_NE(long_wait.out.find("\nT47  123\n"), std::string::npos) << long_wait.out;
    EXPECT_GT(long_wait.elapsed.count(), 1200) << "faster than the line allows";
}

}  // namespace
}  // namespace kvpty

namespace kvpty {
namespace {

// What kvhost adds to a failure so that it reads for the request given:
// the address the controller refused and that every attempt got the same
// answer; a time-out too short for the request's longest reply, warned of
// before the request and named in the time-out; a rate below 9600, which
// the controller's port must be set to.
struct AdviceCase {
    const char* name;
    std::vector<std::string> command;  // kvhost's arguments before --port
    int exit_code;
    std::vector<std::string> lines;     // stderr, line by line: a text each line holds
    std::vector<std::string> warnings;  // the JSON document's "warnings", each holding the text
    Milliseconds at_least;              // the run cannot be faster (the attempts it makes)
    // Files the command reads, put in its folder first: name and text.
    std::vector<std::pair<std::string, std::string>> files = {};
};

void PrintTo(const AdviceCase& c, std::ostream* out) {
    *out << c.name;
}

class Advice : public KvhostOnPty, public ::testing::WithParamInterface<AdviceCase> {};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_P(Advice, SaysWhatTheFailureMeansForTheRequest) {
    const AdviceCase& c = GetParam();
    ASSERT_TRUE(start_sim("T0047 = 123\n"));
    for (const auto& [name, text] : c.files) {
        ASSERT_TRUE(write_file(scratch_.file(name), text));
    }
    // "FILE:name" names one of those files.
    std::vector<std::string> command;
    for (const std::string& arg : c.command) {
        command.push_back(arg.rfind("FILE:", 0) == 0 ? scratch_.file(arg.substr(5)) : arg);
    }

    const RunResult text = on_port(command);
    EXPECT_EQ(text.exit_code, c.exit_code) << describe(text);
    EXPECT_GE(text.elapsed.count(), c.at_least.count()) << describe(text);
    const std::vector<std::string> lines = lines_of(text.err);
    ASSERT_EQ(lines.size(), c.lines.size()) << describe(text);
    for (size_t index = 0; index < lines.size(); ++index) {
        EXPECT_NE(lines[index].find(c.lines[index]), std::string::npos) << describe(text);
    }

    std::vector<std::string> json_args = command;
    json_args.push_back("--json");
    const RunResult json = on_port(json_args);
    EXPECT_EQ(json.exit_code, c.exit_code) << describe(json);
    EXPECT_EQ(json.err, "") << describe(json);
    const nlohmann::json document = json_output(json);
    ASSERT_TRUE(document.is_object());
    EXPECT_NE(document["error"].value("message", "").find(c.lines.back()), std::string::npos) << json.out;
    const nlohmann::json warnings = document.value("warnings", nlohmann::json::array());
    ASSERT_EQ(warnings.size(), c.warnings.size()) << json.out;
    for (size_t index = 0; index < warnings.size(); ++index) {
        EXPECT_NE(warnings[index].get<std::string>().find(c.warnings[index]), std::string::npos) << json.out;
    }
}

const std::string ShortForTimers =
    "--timeout 1000 ms is shorter than this request's longest reply needs at 9600 baud (about 1533 ms)";

INSTANTIATE_TEST_SUITE_P(
    OnThePty, Advice,
    ::testing::Values(
        // kv-sim's DM ends at 65534: E0 to each of three attempts, each
        // reported when the time-out has run out.
        AdviceCase{"refused_address_and_its_retries",
                   {"read", "DM70000", "--timeout", "250"},
                   5,
                   {"the controller has no DM70000 (DM has DM0 to DM65534): device number out of range (E0); "
                    "each of "
                    "the 3 attempts got the same answer, so retrying does not help"},
                   {},
                   Milliseconds(750)},
        AdviceCase{"refused_range",
                   {"read", "DM65530", "10", "--timeout", "250", "--retries", "2"},
                   5,
                   {"the controller has no DM65535 to DM65539 (DM has DM0 to DM65534): device number out of "
                    "range (E0); each of the 2 "
                    "attempts"},
                   {},
                   Milliseconds(500)},
        // The first command of eight went through: failed, and yet written.
        AdviceCase{
            "partial_write",
            {"write", "DM65526", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "--timeout", "250",
             "--retries", "1"},
            5,
            {"device number out of range (E0); 8 of the 10 element(s) were written (DM65526 to DM65533)"},
            {},
            Milliseconds(250)},
        // 48 timers are 1153 characters: more than a second at 9600.
        AdviceCase{"time_out_shorter_than_the_reply",
                   {"read", "T0", "48", "--timeout", "1000", "--retries", "1"},
                   4,
                   {"kvhost: warning: " + ShortForTimers,
                    "timed out waiting for the controller (no complete reply within --timeout 1000 ms; this "
                    "request's longest reply needs about 1533 ms at 9600 baud)"},
                   {ShortForTimers},
                   Milliseconds(1000)},
        // A tag list and a restore are warned and advised as a read is, for
        // their longest reply.
        AdviceCase{"time_out_shorter_than_a_tags_reply",
                   {"read", "--tags", "FILE:tags.toml", "--timeout", "1000", "--retries", "1"},
                   4,
                   {"kvhost: warning: " + ShortForTimers,
                    "timed out waiting for the controller (no complete reply within --timeout 1000 "
                    "ms; this request's longest reply needs about 1533 ms at 9600 baud)"},
                   {ShortForTimers},
                   Milliseconds(1000),
                   {{"tags.toml", "[[tag]]\nname = \"timers\"\naddress = \"T0\"\ncount = 48\n"}}},
        AdviceCase{
            "time_out_shorter_than_a_restores_reply",
            {"restore", "FILE:memory.txt", "--timeout", "20", "--retries", "1"},
            4,
            {"kvhost: warning: --timeout 20 ms is shorter than this request's longest reply needs at 9600 "
             "baud (about 196 ms)",
             "timed out waiting for the controller (no complete reply within --timeout 20 ms; this "
             "request's longest reply needs about 196 ms at 9600 baud); 0 request(s) before it were "
             "written"},
            {"--timeout 20 ms is shorter than this request's longest reply needs"},
            Milliseconds(20),
            {{"memory.txt", "T0 = 1 2 3 4 5 6 7 8 9 10\n"}}},
        // The driver talks at 4800 from the start; kv-sim listens at 9600.
        AdviceCase{
            "rate_below_9600",
            {"read", "DM100", "--baud", "4800", "--timeout", "300", "--retries", "1"},
            4,
            {"below 9600 baud the driver talks at 4800 baud from the start, so the controller's port must be "
             "set to 4800 baud"},
            {},
            Milliseconds(300)}),
    [](const ::testing::TestParamInfo<AdviceCase>& advice_info) { return advice_info.param.name; });

}  // namespace
}  // namespace kvpty
