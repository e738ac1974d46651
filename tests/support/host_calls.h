// What a test expects of the driver's host calls on the virtual host: the
// transcript lines of a request's parts, the comparison of a transcript with
// them, and the port every call names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/virtual/virtual_host.h"

namespace kv::test {

// The set-up of the first request on a port configured at `rate`: read the
// configuration, the break at 600, back to 9600, settle.
std::vector<std::string> set_up_at(uint32_t rate);

// One bracket at `rate` with no idle poll before a reply, as against a
// scripted controller: open, the command and its reply, close; command and
// reply as whole texts, line ends included.
std::vector<std::string> bracket_lines(const std::string& command, const std::string& reply, uint32_t rate);

// `first`, then `then`; joined(a, {...}) takes a braced list, a + b reads
// better in a row of parts.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then);
std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second);

// Compares a transcript with `expected`, where "idle *" stands for an idle
// run of any length (its length depends on where the virtual clock stood
// when the bytes before it came). A failure names the first line that
// differs and shows both transcripts.
::testing::AssertionResult transcript_matches(const std::vector<std::string>& actual,
                                              const std::vector<std::string>& expected);

// Every host call but a sleep names `port`: the port handle passes
// unchanged to every port call.
void expect_port_on_every_call(const VirtualHost& host, uint32_t port);

}  // namespace kv::test
