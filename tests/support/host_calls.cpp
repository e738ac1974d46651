/*
 * Builds expected transcripts as lists of text lines and compares an actual transcript with them.
 * The builders return separate parts that a test chains in call order, and the comparison walks
 * both lists in step. The port check reads the host's log entries instead of the text.
 */
#include "tests/support/host_calls.h"

#include <utility>

namespace kv::test {

std::vector<std::string> set_up_at(uint32_t rate) {
    return {"get_config " + std::to_string(rate), "set_config 600", "break", "set_config 9600", "sleep 10"};
}

std::vector<std::string> bracket_lines(const std::string& command, const std::string& reply, uint32_t rate) {
    const std::string at = "write@" + std::to_string(rate) + " ";
    return {at + "CR\r\n", "read CC\r\n", at + command, "read " + reply, at + "CQ\r\n", "read CF\r\n"};
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Argument-dependent lookup searches std for these operands, not this namespace, so a caller
// outside kv::test needs a using declaration to write a + b.
std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second) {
    return joined(std::move(first), second);
}

::testing::AssertionResult transcript_matches(const std::vector<std::string>& actual,
                                              const std::vector<std::string>& expected) {
    // An expected "idle *" accepts "idle 37" by its prefix; the wildcard has no effect in the
    // actual transcript.
    const auto line_matches = [](const std::string& got, const std::string& wanted) {
        return wanted == "idle *" ? got.rfind("idle ", 0) == 0 : got == wanted;
    };
    size_t line = 0;
    while (line < actual.size() && line < expected.size() && line_matches(actual[line], expected[line])) {
        ++line;
    }
    if (line == actual.size() && line == expected.size()) {
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // The loop stopped at the first mismatch or at the end of the shorter list, so at most one
    // list has run out and each branch indexes one that still has this line.
    if (line < actual.size() && line < expected.size()) {
        failure << "line " << line << " is " << ::testing::PrintToString(actual[line]) << ", expected "
                << ::testing::PrintToString(expected[line]);
    } else if (line < actual.size()) {
        failure << "the transcript goes on past the " << expected.size() << " expected lines with "
                << ::testing::PrintToString(actual[line]);
    } else {
        failure << "the transcript ends after " << line << " lines, expected "
                << ::testing::PrintToString(expected[line]) << " next";
    }
    return failure << "\ntranscript\n  " << ::testing::PrintToString(actual) << "\nexpected\n  "
                   << ::testing::PrintToString(expected);
}

void expect_port_on_every_call(const VirtualHost& host, uint32_t port) {
    const std::vector<LogEntry>& log = host.log();
    for (size_t index = 0; index < log.size(); ++index) {
        // A log without port calls passes, since nothing is compared.
        if (log[index].call != Call::Sleep) {
            EXPECT_EQ(log[index].port, port)
                << "the port handle passes unchanged to every port call (host call " << index << ")";
        }
    }
}

}  // namespace kv::test
