// The words of a command line: options, negative values, --json and the
// nearest command or option to a slip.
#include "tools/kvhost/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvhost {
namespace {

// Pins how command-line words are sorted: which known name a slip lies close to, and which words
// that start with a dash are values. The candidates are passed in, so one nearest_name serves
// commands and options alike.
TEST(CommandLineWords, NearestNameIsASlipNotAnotherWord) {
    const std::vector<std::string> commands = {"read",    "write", "force", "devices",
                                               "version", "demo",  "help"};
    const std::vector<std::string> options = {"--port", "--polls", "--format", "--watch", "--json"};
    struct Case {
        const char* word;
        const std::vector<std::string>* candidates;
        const char* nearest;
    };
    // Two missing letters are too far, so --pt does not suggest --port, while the swapped pair in
    // wirte still finds write.
    const Case cases[] = {
        {"reed", &commands, "read"},    {"wirte", &commands, "write"}, {"devics", &commands, "devices"},
        {"frobnicate", &commands, ""},  {"x", &commands, ""},          {"--pols", &options, "--polls"},
        {"--jsno", &options, "--json"}, {"--output", &options, ""},    {"--pt", &options, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_name(c.word, *c.candidates), c.nearest) << c.word;
    }
}

TEST(CommandLineWords, NegativeNumbersAreValuesNotOptions) {
    for (const char* value : {"-5", "-1.5", "-2e3", "-.5", "-1.", "-5E-3"}) {
        EXPECT_FALSE(is_option_word(value)) << value;
    }
    // The last four start like numbers but hold no complete decimal one, so they count as options.
    for (const char* option : {"--port", "-h", "--baud=9600", "-x", "-inf", "-e5", "-.", "-1e"}) {
        EXPECT_TRUE(is_option_word(option)) << option;
    }
    // A number that starts with its point gains a zero; -.x is no number and stays as typed.
    EXPECT_EQ(parser_word("-.5"), "-0.5");
    EXPECT_EQ(parser_word("-5"), "-5");
    EXPECT_EQ(parser_word("-.x"), "-.x");
    EXPECT_FALSE(is_option_word("--"));
    EXPECT_EQ(option_name("--baud=9600"), "--baud");
    EXPECT_TRUE(wants_json({"read", "DM100", "--json"}));
    // After a bare -- the same word is a value to write.
    EXPECT_FALSE(wants_json({"write", "DM100", "--", "--json"}));
}

}  // namespace
}  // namespace kvhost
