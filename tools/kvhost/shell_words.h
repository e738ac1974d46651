// A shell line split into words as a POSIX shell splits a simple command:
// blanks separate words; '...' keeps everything literally; "..." keeps
// blanks and takes \" and \\; a backslash outside quotes escapes the next
// character. No expansions: a line is a command, never a program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvhost {

struct ShellWords {
    bool ok = false;
    std::vector<std::string> words;
    std::string error;  // set when !ok
};

ShellWords split_shell_words(std::string_view line);

}  // namespace kvhost
