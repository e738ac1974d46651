// What a test expects of the driver's host calls on the virtual host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/virtual/virtual_host.h"

namespace kv::test {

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
