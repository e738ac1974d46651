// kvhost's command line through the real binary and the host library's
// built-in simulator: every usage error is exit 2 with one line naming the
// cause, or with --json one document of kind "usage"; --version, help and
// the port used; a failed write of the results.
#include <fcntl.h>
#include <unistd.h>

#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

// Runs kvhost as a child process and judges it by what a user or script sees: exit code, stdout
// and stderr. The rows of UsageCase feed one parameterised test, which runs each row as text and
// again with --json, so both forms are held to the same message and exit code. The tests after the
// table cover what does not fit a row: help and version, one-line documents under --watch, advice
// after a time-out and the port named in results. The last test starts the process itself, because
// it needs a stdout that refuses every write.
struct UsageCase {
    // Becomes the test's name suffix through the lambda at the end of the table, so it must be
    // unique there and made of letters, digits and underscores.
    const char* name;
    // Without --json, which the test appends as the last word. A row with a bare -- would turn
    // that word into a value, and its second run would not ask for JSON.
    std::vector<std::string> args;
    // The same for both runs of the row: 2 for usage errors, 7 for a port failure, 8 for a failed
    // set-up.
    int exit_code;
    std::string kind;     // the JSON error's kind
    // Looked for as a part of the text, so a row may give just the telling piece. It has to be
    // worded the same on stderr and in the document.
    std::string message;  // in the stderr line, and in the JSON error's message
    std::string absent;   // a text that must not appear (the misleading old one)
};

// googletest finds this by the argument's namespace, so it has to stay beside UsageCase. Failures
// then show the row's name instead of a dump of the struct's bytes.
void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes the parameter through WithParamInterface because KvhostOnPty is already a googletest
// fixture; TestWithParam would bring in a second Test base.
class CommandLine : public KvhostOnPty, public ::testing::WithParamInterface<UsageCase> {};

// Each case twice: as given, with one line on stderr and nothing on
// stdout; and with --json, with one document on stdout and nothing on
// stderr.
TEST_P(CommandLine, FailsWithOneLineOrOneJsonDocument) {
    const UsageCase& c = GetParam();

    const RunResult text = kvhost(c.args);
    EXPECT_EQ(text.exit_code, c.exit_code) << describe(text);
    EXPECT_EQ(text.out, "") << describe(text);
    // Counting newlines checks two things at once: there is no second line, and the one line is
    // properly ended.
    EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1) << describe(text);
    // rfind with position 0 can match only at the start, so this asks for the prefix itself, not
    // for the text somewhere in the line.
    EXPECT_EQ(text.err.rfind("kvhost: ", 0), 0u) << describe(text);
    EXPECT_NE(text.err.find(c.message), std::string::npos) << describe(text);
    // An empty text is found at position 0 of any string, so without this guard every row with no
    // absent text would fail.
    if (!c.absent.empty()) {
        EXPECT_EQ(text.err.find(c.absent), std::string::npos) << describe(text);
    }

    // For rows that end in an option without its value, such as read DM100 --timeout, the appended
    // --json comes directly after that option. The expected message is still that the value is
    // missing, so --json must not be swallowed as the value.
    std::vector<std::string> json_args = c.args;
    json_args.push_back("--json");
    const RunResult json = kvhost(json_args);
    EXPECT_EQ(json.exit_code, c.exit_code) << describe(json);
    EXPECT_EQ(json.err, "") << describe(json);
    const nlohmann::json document = json_output(json);
    // value() throws on anything but an object, so the test has to stop here when stdout held no
    // document.
    ASSERT_TRUE(document.is_object()) << describe(json);
    // The defaults passed to value() are wrong answers on purpose of the check: a document without
    // "ok" reads as true, one without "exit_code" as -1, and a missing field fails like a false
    // one.
    EXPECT_EQ(document.value("ok", true), false) << json.out;
    ASSERT_TRUE(document["error"].is_object()) << json.out;
    EXPECT_EQ(document["error"].value("kind", ""), c.kind) << json.out;
    EXPECT_EQ(document["error"].value("exit_code", -1), c.exit_code) << json.out;
    EXPECT_NE(document["error"].value("message", "").find(c.message), std::string::npos) << json.out;
}

// Several rows hold values that would be in range if they were read another way: 0x64 is 100 ms,
// 0x2580 is 9600 baud and 1e1 is 10 seconds. They can fail only because the notation is refused,
// so they catch a parser that quietly accepts it. The rows count_zero and watch_too_short are the
// opposite: well-formed numbers, refused for their size. Where an option can stand before or after
// the command, a pair of rows expects the same message from both places.
INSTANTIATE_TEST_SUITE_P(
    BuiltInSimulator, CommandLine,
    ::testing::Values(
        // An unset $PORT must not quietly mean the simulator.
        UsageCase{
            "empty_port_before", {"--port", "", "read", "DM100"}, 2, "usage", "the port name is empty", ""},
        UsageCase{
            "empty_port_after", {"read", "DM100", "--port", ""}, 2, "usage", "the port name is empty", ""},
        // Arguments the parser cannot take.
        UsageCase{
            "count_zero", {"read", "DM100", "0"}, 2, "usage", "COUNT: 0 is out of range (1 to 65535)", ""},
        UsageCase{"count_not_a_number",
                  {"read", "DM100", "abc"},
                  2,
                  "usage",
                  "COUNT: \"abc\" is not a decimal number of elements (1 to 65535)",
                  "Value abc not in range"},
        // An empty COUNT ("$N" unset) is no more "not given" than an empty --port.
        UsageCase{"count_empty",
                  {"read", "DM100", ""},
                  2,
                  "usage",
                  "COUNT: the value is empty: expected a decimal number of elements (1 to 65535)",
                  ""},
        UsageCase{"write_without_a_value",
                  {"write", "DM100"},
                  2,
                  "usage",
                  "VALUE is missing: kvhost write ADDRESS VALUE... [OPTIONS]",
                  "is required"},
        // One decimal rule for every count and option: hexadecimal, a sign, an
        // exponent or a fraction where a whole number goes are refused in
        // kvhost's words, never read another way.
        UsageCase{"hex_timeout",
                  {"read", "DM100", "--timeout", "0x64"},
                  2,
                  "usage",
                  "--timeout: \"0x64\" is not a decimal number of milliseconds (1 to 65535)",
                  ""},
        UsageCase{"hex_polls",
                  {"read", "DM100", "--watch", "1", "--polls", "0x3"},
                  2,
                  "usage",
                  "--polls: \"0x3\" is not a decimal number of polls (0 to 1000000)",
                  ""},
        UsageCase{"fraction_of_polls",
                  {"read", "DM100", "--watch", "1", "--polls", "1.5"},
                  2,
                  "usage",
                  "--polls: \"1.5\" is not a decimal number of polls",
                  "not in range"},
        UsageCase{"signed_retries",
                  {"read", "DM100", "--retries", "+3"},
                  2,
                  "usage",
                  "--retries: \"+3\" is not a decimal number of attempts (0 to 255)",
                  ""},
        UsageCase{"hex_dump_count",
                  {"dump", "DM0", "0x10"},
                  2,
                  "usage",
                  "COUNT: \"0x10\" is not a decimal number of elements (1 to 65535)",
                  ""},
        UsageCase{"contact_of_a_word_in_a_dump",
                  {"dump", "DM0", "4", "--contact"},
                  2,
                  "usage",
                  "--contact applies to T, C and CTC",
                  ""},
        UsageCase{"hex_watch",
                  {"read", "DM100", "--watch", "0x1"},
                  2,
                  "usage",
                  "--watch: \"0x1\" is not a decimal number of seconds (0.1 to 3600)",
                  ""},
        UsageCase{"exponent_watch",
                  {"read", "DM100", "--watch", "1e1"},
                  2,
                  "usage",
                  "--watch: \"1e1\" is not a decimal number of seconds (0.1 to 3600)",
                  ""},
        UsageCase{"hex_baud",
                  {"read", "DM100", "--baud", "0x2580"},
                  2,
                  "usage",
                  "--baud: \"0x2580\" is not a rate a serial port takes",
                  "Could not convert"},
        // The parser's own texts never reach the user.
        UsageCase{"format_not_known",
                  {"read", "DM100", "--format", "bogus"},
                  2,
                  "usage",
                  "--format: \"bogus\" is not a format: unsigned, signed, 32-bit, hex or float",
                  "not in {"},
        UsageCase{"state_not_known",
                  {"force", "MR1203", "maybe"},
                  2,
                  "usage",
                  "STATE: \"maybe\" is not a state: on or off",
                  "not in {"},
        UsageCase{"argument_too_many",
                  {"read", "DM100", "1", "2"},
                  2,
                  "usage",
                  "unexpected \"2\": kvhost read [ADDRESS] [COUNT] [OPTIONS]",
                  "The following argument"},
        UsageCase{"tags_and_an_address",
                  {"read", "--tags", "tags.toml", "DM100"},
                  2,
                  "usage",
                  "exclude each other",
                  "excludes"},
        UsageCase{"value_for_a_flag",
                  {"read", "DM100", "--trace=maybe"},
                  2,
                  "usage",
                  "--trace is a flag: it takes no value",
                  "Should be true/false"},
        UsageCase{"option_without_its_value",
                  {"read", "DM100", "--timeout"},
                  2,
                  "usage",
                  "--timeout: the value is missing",
                  "required"},
        UsageCase{"option_with_an_empty_value",
                  {"read", "DM100", "--timeout="},
                  2,
                  "usage",
                  "--timeout: the value is empty: expected a decimal number of milliseconds",
                  ""},
        UsageCase{"leading_option_without_its_value",
                  {"--port"},
                  2,
                  "usage",
                  "--port: the value is missing",
                  "no command given"},
        UsageCase{"leading_option_before_the_command_word",
                  {"--port", "read", "DM100"},
                  2,
                  "usage",
                  "--port: the value is missing (before the command read)",
                  "unknown command"},
        UsageCase{
            "unknown_option", {"read", "DM100", "--bogus"}, 2, "usage", "unknown option \"--bogus\"", ""},
        // An unknown option's value is not taken for COUNT.
        UsageCase{"unknown_option_with_a_value",
                  {"read", "DM100", "--output", "/tmp/x"},
                  2,
                  "usage",
                  "unknown option \"--output\"",
                  "COUNT"},
        UsageCase{"misspelt_option",
                  {"read", "DM100", "--pols", "3"},
                  2,
                  "usage",
                  "unknown option \"--pols\": did you mean --polls?",
                  ""},
        UsageCase{"nothing_but_options", {}, 2, "usage", "no command given: one of read, write, force", ""},
        UsageCase{"unknown_command",
                  {"frobnicate"},
                  2,
                  "usage",
                  "unknown command \"frobnicate\" (commands: read, write, force, dump, restore, shell, "
                  "devices, version, demo, help)",
                  ""},
        UsageCase{"misspelt_command",
                  {"reed", "DM100"},
                  2,
                  "usage",
                  "unknown command \"reed\": did you mean \"read\"?",
                  "subcommand is required"},
        UsageCase{"help_on_a_misspelt_command",
                  {"help", "wirte"},
                  2,
                  "usage",
                  "no command \"wirte\": did you mean \"write\"?",
                  ""},
        // Options a command does not take say the same before and after it.
        UsageCase{"port_after_demo",
                  {"demo", "--port", "X"},
                  2,
                  "usage",
                  "--port: does not apply to demo (only to read, write, force, dump, restore and shell)",
                  "not expected"},
        UsageCase{"port_before_demo",
                  {"--port", "X", "demo"},
                  2,
                  "usage",
                  "--port: does not apply to demo (only to read, write, force, dump, restore and shell)",
                  ""},
        UsageCase{"command_option_before_the_command",
                  {"--format", "hex", "read", "DM100"},
                  2,
                  "usage",
                  "--format is an option of read and write: put it after the command",
                  ""},
        UsageCase{"framing_without_a_port",
                  {"read", "DM100", "--framing", "8N1"},
                  2,
                  "usage",
                  "--framing: sets the line of a serial device (--port); the built-in simulator has no line "
                  "to set",
                  ""},
        UsageCase{"watch_too_short",
                  {"read", "DM100", "--watch", "0.05"},
                  2,
                  "usage",
                  "--watch: 0.05 is out of range (0.1 to 3600)",
                  "0.100000"},
        // A rate no port can take is the user's, not the port's.
        UsageCase{
            "rate_no_port_takes",
            {"read", "DM100", "--baud", "14400"},
            2,
            "usage",
            "--baud: \"14400\" is not a rate a serial port takes (300, 600, 1200, 1800, 2400, 4800, 9600, "
            "19200, 38400, 57600, 115200)",
            "cannot open"},
        // Address texts: the part as typed, the true B range, hints that are
        // addresses the device has.
        UsageCase{"malformed_number_as_typed",
                  {"read", "DM100x"},
                  2,
                  "usage",
                  "\"DM100x\": malformed number \"100x\"",
                  "100X"},
        UsageCase{"b_beyond_the_address_block",
                  {"read", "B10000000"},
                  2,
                  "usage",
                  "address out of range (B0 to BFFFFFFF: word FFFFFF, bit F)",
                  ""},
        UsageCase{"cr_hint", {"force", "CR1", "on"}, 2, "usage", "as in CR0105", "CR1203"},
        UsageCase{"relay_word_hint", {"write", "R12.U", "1"}, 2, "usage", "a relay word", "as in R1203"},
        // A file that cannot be read says why.
        UsageCase{"tag_list_that_is_a_folder",
                  {"read", "--tags", "/"},
                  2,
                  "usage",
                  "cannot read the tag list /: it is a folder, not a file",
                  "has no [[tag]]"},
        UsageCase{"tag_list_that_is_not_there",
                  {"read", "--tags", "/nonexistent/tags.toml"},
                  2,
                  "usage",
                  "cannot read the tag list /nonexistent/tags.toml: No such file or directory",
                  ""},
        UsageCase{"memory_file_that_is_a_folder",
                  {"restore", "/"},
                  2,
                  "usage",
                  "cannot read /: it is a folder, not a file",
                  "names no device"},
        UsageCase{"memory_file_that_does_not_read",
                  {"restore", "/proc/self/mem"},
                  2,
                  "usage",
                  "cannot read /proc/self/mem: Input/output error",
                  ""},
        // Not usage errors, but named once and plainly.
        UsageCase{"port_that_does_not_exist",
                  {"read", "DM100", "--port", "/nonexistent/ttyUSB9", "--timeout", "300"},
                  7,
                  "port-failure",
                  "port failure: cannot open /nonexistent/ttyUSB9: no such serial device",
                  "no such serial device: /nonexistent/ttyUSB9"},
        UsageCase{"module_that_does_not_exist",
                  {"version", "--module", "/nonexistent/libvexon_Keyence_KV1000.so"},
                  8,
                  "setup",
                  "cannot load the driver module",
                  ""}),
    [](const ::testing::TestParamInfo<UsageCase>& usage_info) { return usage_info.param.name; });

// The version text is compiled into the test, so the program and the test must be built with the
// same KVHOST_VERSION_TEXT. The plain form is compared whole, with its newline; the JSON form is
// checked field by field, so further fields may be added without breaking it.
TEST_F(KvhostOnPty, VersionAndHelpWithoutACommandsArguments) {
    const RunResult version = kvhost({"--version"});
    EXPECT_EQ(version.exit_code, 0) << describe(version);
    EXPECT_EQ(version.out, std::string("kvhost ") + KVHOST_VERSION_TEXT + "\n");

    const nlohmann::json version_json = json_output(kvhost({"version", "--json"}));
    EXPECT_EQ(version_json.value("ok", false), true) << version_json;
    EXPECT_EQ(version_json.value("kvhost_version", ""), KVHOST_VERSION_TEXT);

    const RunResult help = kvhost({"help"});
    EXPECT_EQ(help.exit_code, 0) << describe(help);
    // The last text is the start of a line in the list of exit codes: code 9 and the two spaces
    // after it. Changing the column spacing of that list breaks this check.
    for (const char* text : {"Usage: kvhost", "read", "demo", "--framing", "Exit codes:", "9  "}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text << " not in\n" << help.out;
    }
    // Help on help, too.
    const RunResult help_help = kvhost({"help", "help"});
    EXPECT_EQ(help_help.exit_code, 0) << describe(help_help);
    EXPECT_NE(help_help.out.find("Usage: kvhost help [OPTIONS] [COMMAND]"), std::string::npos)
        << help_help.out;
    const RunResult read_help = kvhost({"help", "read"});
    EXPECT_EQ(read_help.exit_code, 0) << describe(read_help);
    EXPECT_NE(read_help.out.find("Usage: kvhost read"), std::string::npos) << read_help.out;
    EXPECT_NE(read_help.out.find("--watch"), std::string::npos) << read_help.out;
}

// With --watch and --json, every document is one line, the failures before
// the first poll included, so that a reader takes the output line by line.
TEST_F(KvhostOnPty, WatchDocumentsAreOneLineEach) {
    // The first two rows are refused as usage errors, for 0x3 and for 0.01 seconds, and the third
    // fails on its port, so each gives a single document. The fourth completes its two polls and
    // gives two. In the third row --json stands before --watch, so the one-line form must not
    // depend on the order of the options.
    const std::vector<std::vector<std::string>> cases = {
        {"read", "DM100", "--watch", "1", "--polls", "0x3", "--json"},
        {"read", "DM100", "--watch", "0.01", "--json"},
        {"read", "DM100", "--json", "--watch", "1", "--port", "/nonexistent/ttyUSB9"},
        {"read", "DM100", "--watch", "0.1", "--polls", "2", "--json"},
    };
    for (const auto& args : cases) {
        const RunResult run = kvhost(args);
        const std::vector<std::string> lines = split_lines(run.out);
        // Without any output the loop below would check nothing.
        ASSERT_FALSE(lines.empty()) << describe(run);
        for (const std::string& line : lines) {
            // With exceptions switched off, text that does not parse gives a discarded value,
            // which is no object. A document spread over several lines fails at its first line,
            // since an opening brace alone does not parse.
            EXPECT_TRUE(nlohmann::json::parse(line, nullptr, false).is_object()) << describe(run);
        }
        // The fourth word tells the rows apart: it is 0.1 only in the row with two polls, and 1,
        // 0.01 or --watch in the others. A new row needs at least four words, and one with another
        // number of polls needs its own expectation here.
        EXPECT_EQ(lines.size(), args[3] == "0.1" ? 2u : 1u) << describe(run);
    }
}

// The demo's failed request is advised as a read is: below 9600 the
// driver sends no speed change, the controller must listen at the rate.
TEST_F(KvhostOnPty, DemoBelow9600GetsTheAdviceOfARead) {
    // One sentence, joined by the compiler from adjacent literals. Both commands are searched for
    // this same string, so a change of wording in only one of them shows up.
    const std::string advice =
        "below 9600 baud the driver talks at 300 baud from the start, so the controller's port must be set "
        "to "
        "300 baud";
    // One attempt and 300 ms keep the wait short. The request has to time out, exit 4, because the
    // advice belongs to that failure.
    const RunResult demo = kvhost({"demo", "--baud", "300", "--timeout", "300", "--retries", "1"});
    EXPECT_EQ(demo.exit_code, 4) << describe(demo);
    EXPECT_NE(demo.err.find("kvhost: demo: timed out waiting for the controller"), std::string::npos)
        << describe(demo);
    EXPECT_NE(demo.err.find(advice), std::string::npos) << describe(demo);
    // Only the advice is compared here.
    const RunResult read = kvhost({"read", "DM100", "--baud", "300", "--timeout", "300", "--retries", "1"});
    EXPECT_NE(read.err.find(advice), std::string::npos) << describe(read);
}

// The built-in simulator says so, in text and in JSON, for every command
// that talks to a port.
TEST_F(KvhostOnPty, ResultsNameThePortUsed) {
    const std::vector<std::vector<std::string>> commands = {
        {"read", "DM100"}, {"write", "DM100", "1"}, {"force", "MR1203", "on"}};
    for (const auto& command : commands) {
        std::vector<std::string> args = command;
        // The rate is given explicitly so that the output can be checked against a known number:
        // 19200 has to come back in the text's first line and in the document's baud field.
        args.insert(args.end(), {"--baud", "19200"});
        const RunResult text = kvhost(args);
        EXPECT_EQ(text.exit_code, 0) << describe(text);
        // The port line must be the very first output, ahead of the results.
        EXPECT_EQ(text.out.rfind("port: built-in simulator at 19200 baud\n", 0), 0u) << describe(text);

        // The same words run again with --json added, so each command is carried out twice. The
        // defaults "" and 0 below differ from the expected values, so a missing field fails.
        args.push_back("--json");
        const nlohmann::json document = json_output(kvhost(args));
        EXPECT_EQ(document.value("port", ""), "built-in simulator") << document;
        EXPECT_EQ(document.value("baud", 0), 19200) << document;
    }
}

// stdout on a full disk: the results are lost, which is a failure of its
// own (exit 9); a command that failed already keeps its code.
TEST_F(KvhostOnPty, ResultsThatCannotBeWrittenFail) {
    // err is a part of the stderr text, as in UsageCase, but exit_code here also shows which
    // failure wins when there are two.
    struct FullCase {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    // The first three commands succeed apart from their output, so the lost results decide the
    // code: 9. The last one fails on its port first and keeps 7, although its JSON document cannot
    // be written either; stderr must still report that second failure.
    const std::vector<FullCase> cases = {
        {{"read", "DM0", "3"}, 9, "kvhost: read: cannot write the results to standard output"},
        {{"read", "DM0", "3", "--json"}, 9, "kvhost: read: cannot write the results to standard output"},
        {{"version"}, 9, "cannot write the results"},
        {{"read", "DM100", "--port", "/nonexistent/ttyUSB9", "--json"}, 7, "cannot write the results"},
    };
    for (const FullCase& c : cases) {
        // Opening /dev/full works, but every write to it fails with ENOSPC, which is where the "No
        // space left on device" checked below comes from.
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0) << "no /dev/full";
        const std::string err_path = scratch_.path() + "/full.err";
        // stderr goes to a real file, the one output of the child that can still be read. The path
        // is the same for each case, so O_TRUNC is needed to keep one case's message from
        // satisfying the next.
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(err, 0);
        const pid_t pid = spawn(KVHOST_PROGRAM, c.args, full, err);
        ::close(full);
        ::close(err);
        // Checked after both descriptors are closed, so a failed start does not leave them open in
        // the test process.
        ASSERT_GT(pid, 0);
        const int code = wait_exit(pid, KvhostLimit);
        // A child still running at the limit is killed and reaped, so it does not outlive its
        // case. The code stays StillRunning, which is -2 and matches no expected exit code, so the
        // case fails below.
        if (code == StillRunning) {
            kill_and_reap(pid);
        }
        // Read only once the child has ended, when its message is complete.
        const std::string text = read_file(err_path);
        EXPECT_EQ(code, c.exit_code) << c.args[0] << ": " << text;
        EXPECT_NE(text.find(c.err), std::string::npos) << text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace kvpty
