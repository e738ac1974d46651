// What a test expects of the driver's host calls on the virtual host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::test {

// Compares a transcript with `expected`, where "idle *" stands for an idle
// run of any length (its length depends on where the virtual clock stood
// when the bytes before it came). A failure names the first line that
// differs and shows both transcripts.
::testing::AssertionResult transcript_matches(const std::vector<std::string>& actual,
                                              const std::vector<std::string>& expected);

}  // namespace kv::test
