// What kvhost reads from its arguments before the parser does: whether
// --json was asked for (so that even a usage error is a JSON document),
// which words are options, and the nearest name to a misspelt one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvhost {

// Whether --json stands among the arguments (before a "--").
bool wants_json(const std::vector<std::string>& args);

// Whether --watch stands among the arguments (before a "--").
bool wants_watch(const std::vector<std::string>& args);

// A word the parser takes for a value, not an option: "-5", "-1.5e3", "-.5".
bool is_negative_number(std::string_view word);

// The word as the parser is to see it: a negative number that it would
// take for an option ("-.5") written the way it takes as a value ("-0.5").
std::string parser_word(const std::string& word);

// Whether `word` is written as an option ("--port", "-h", "--baud=9600"),
// and its name without a "=value".
bool is_option_word(std::string_view word);
std::string option_name(std::string_view word);

// The candidate nearest to `word` when it is close enough to be a slip
// (a letter or two wrong, swapped, missing or extra); empty when none is.
std::string nearest_name(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace kvhost
