// Shell lines to words, and CSV fields: the two small text forms of the
// shell and of --csv.
#include "tools/kvhost/shell_words.h"

#include <gtest/gtest.h>

#include "tools/kvhost/csv_output.h"

namespace kvhost {
namespace {

// Pins the quoting rules in both directions: how split_shell_words takes a typed line apart, and
// how csv_row protects fields that would break a row.
TEST(ShellWords, SplitsAsAShellDoesWithoutExpanding) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"  read   DM100\t3 ", {"read", "DM100", "3"}},
        {"", {}},
        {"read --tags 'my tags.toml'", {"read", "--tags", "my tags.toml"}},
        {"read --tags \"a \\\"b\\\" \\\\c\"", {"read", "--tags", "a \"b\" \\c"}},
        {"read my\\ tags", {"read", "my tags"}},
        {"write DM100 -- -5 ''", {"write", "DM100", "--", "-5", ""}},
        {"read $HOME `x` *.toml", {"read", "$HOME", "`x`", "*.toml"}},
        {"a'b'\"c\"d", {"abcd"}},
    };
    for (const auto& c : cases) {
        const ShellWords split = split_shell_words(c.line);
        ASSERT_TRUE(split.ok) << c.line << ": " << split.error;
        EXPECT_EQ(split.words, c.words) << c.line;
    }
    // An open quote or a final backslash leaves the last word unfinished, so the whole line is
    // refused.
    for (const char* bad : {"read 'DM100", "read \"DM100", "read DM100\\"}) {
        EXPECT_FALSE(split_shell_words(bad).ok) << bad;
    }
}

TEST(CsvOutput, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(csv_row({"time", "DM100", "0x00FF", "-1.5"}), "time,DM100,0x00FF,-1.5\n");
    // A comma, a quote or a newline puts the field in quotes, and inner quotes are doubled. The
    // empty last field stays bare, so the row ends in a comma.
    EXPECT_EQ(csv_row({"a,b", "say \"hi\"", "two\nlines", ""}),
              "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\n");
}

}  // namespace
}  // namespace kvhost
