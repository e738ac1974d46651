// kvhost's two outputs over the terminal: --json documents, whole, for
// each command, and the --trace lines with their times.
#include <regex>

#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

using nlohmann::json;

// One element as a JSON document lists it: "raw" stays a number while "value" is its decimal text,
// so 11 gives 11 and "11". That holds for the unsigned format only.
json value(const char* address, unsigned raw) {
    return {{"address", address}, {"raw", raw}, {"value", std::to_string(raw)}};
}

// Each document is compared as a whole, so a missing or extra key fails as surely as a wrong
// value. The write has to run before the read, which expects 11, 22 and 33 back from the
// simulator's memory.
TEST_F(KvhostOnPty, JsonDocumentOfEachCommand) {
    ASSERT_TRUE(start_sim());
    const json values = json::array({value("DM100", 11), value("DM101", 22), value("DM102", 33)});
    // What the write and the read documents share. Object keys compare without regard to order,
    // and nullptr stands for a JSON null, so "error" must be present even on success.
    const json word_request = {{"address", "DM100"},   {"count", 3},    {"data_type", 2},
                               {"device_code", 0},     {"elements", 3}, {"error", nullptr},
                               {"format", "unsigned"}, {"ok", true},    {"values", values},
                               {"port", port()},       {"baud", 9600}};

    json written = word_request;
    written["command"] = "write";
    // "elements" belongs to the read alone; the write reports "written_elements" and the range it
    // wrote.
    written.erase("elements");
    written["written_elements"] = 3;
    written["written"] = "DM100 to DM102";
    EXPECT_EQ(json_output(on_port({"write", "DM100", "11", "22", "33", "--json"})), written);

    json read = word_request;
    read["command"] = "read";
    json read_back = json_output(on_port({"read", "DM100", "3", "--json"}));
    // The wall-clock time of the poll, checked in logging_output_test.
    EXPECT_TRUE(read_back.is_object() && read_back["time"].is_string()) << read_back;
    // Taken out so that the rest can be compared exactly.
    read_back.erase("time");
    EXPECT_EQ(read_back, read);

    const json forced = {{"address", "CR105"}, {"command", "force"}, {"device_code", 128},
                         {"error", nullptr},   {"ok", true},         {"state", "on"},
                         {"port", port()},     {"baud", 9600},       {"written_elements", 1}};
    // Typed with a leading zero, CR0105 must come back as CR105.
    EXPECT_EQ(json_output(on_port({"force", "CR0105", "on", "--json"})), forced);
}

TEST_F(KvhostOnPty, JsonTraceHasEveryReplyInTimeOrder) {
    ASSERT_TRUE(start_sim("DM00100 = 5\n"));
    // A rate other than 9600, so that the trace also holds the speed change ahead of the read's
    // own exchange.
    const json document = json_output(on_port({"read", "DM100", "--baud", "19200", "--json", "--trace"}));
    ASSERT_TRUE(document.is_object());
    const json& trace = document["trace"];
    EXPECT_EQ(json_trace(trace),
              speed_change("read", '1') + bracket("read", "RD DM00100\\r\\n", "00005\\r\\n"));
    uint64_t previous = 0;
    for (const json& entry : trace) {
        // The default of -1 makes an entry without the key fail instead of passing as 0.
        EXPECT_EQ(entry.value("result", -1), 0);
        EXPECT_EQ(entry.value("read_error", -1), 0);
        const uint64_t time = entry.value("time_ms", uint64_t{0});
        // Equal times pass, since two replies can fall within the same millisecond.
        EXPECT_GE(time, previous) << trace;
        previous = time;
    }
}

TEST_F(KvhostOnPty, TraceLinesOnlyWithTrace) {
    ASSERT_TRUE(start_sim("DM00100 = 5\n"));
    RunResult plain = on_port({"read", "DM100"});
    ASSERT_EQ(plain.exit_code, 0) << describe(plain);
    EXPECT_EQ(plain.out, "port: " + port() + " at 9600 baud\nDM100  5\n");
    EXPECT_TRUE(json_output(on_port({"read", "DM100", "--json"})).count("trace") == 0);

    RunResult traced = on_port({"read", "DM100", "--trace"});
    ASSERT_EQ(traced.exit_code, 0) << describe(traced);
    // "   12 ms  read   >> CR\r\n   << CC\r\n   complete", then the value.
    const std::regex line(R"(^ *(\d+) ms  read   >> .*  << .*  complete$)");
    std::istringstream lines(traced.out);
    std::string text;
    std::vector<std::string> trace_lines;
    std::vector<std::string> other_lines;
    while (std::getline(lines, text)) {
        (std::regex_match(text, line) ? trace_lines : other_lines).push_back(text);
    }
    // One line per reply: the opening CR, the RD and the closing CQ. At 9600 no speed change adds
    // to them.
    EXPECT_EQ(trace_lines.size(), 3u) << traced.out;
    EXPECT_EQ(other_lines, (std::vector<std::string>{"port: " + port() + " at 9600 baud", "DM100  5"}))
        << traced.out;
    EXPECT_EQ(text_trace(traced.out), bracket("read", "RD DM00100\\r\\n", "00005\\r\\n"));
}

// A float over two words is shown with as few digits as read back to the
// same bits: written, and read back from the controller.
TEST_F(KvhostOnPty, FloatsShowTheShortestTextOfTheirBits) {
    ASSERT_TRUE(start_sim());
    // 1e-45 and 1.4e-45 both round to the smallest float above zero, bits 0x00000001, so both are
    // shown as 1e-45. 100000 must stay last: each case overwrites DM100 and DM101, and the saved
    // memory checked at the end is that of the last one, 0x5000 = 20480 and then 0x47C3 = 18371.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"1e-45", "1e-45"}, {"1.4e-45", "1e-45"}, {"0.1", "0.1"}, {"100000", "100000"}};
    for (const auto& c : cases) {
        RunResult written = on_port({"write", "DM100", "--format", "float", c.typed});
        ASSERT_EQ(written.exit_code, 0) << describe(written);
        EXPECT_NE(written.out.find(std::string("DM100  ") + c.shown + "\n"), std::string::npos)
            << written.out;
        // No count is given: one float takes both words and prints as a single line under its
        // first address.
        RunResult read = on_port({"read", "DM100", "--format", "float"});
        ASSERT_EQ(read.exit_code, 0) << describe(read);
        EXPECT_EQ(read.out, "port: " + port() + " at 9600 baud\nDM100  " + c.shown + "\n") << c.typed;
    }
    // 100000 as kv-sim holds it: 0x47C35000, low word first.
    EXPECT_EQ(stop_sim_and_save(),
              "# controller memory: every element that is not 0\nDM00100 = 20480 18371\n");
}

}  // namespace
}  // namespace kvpty
