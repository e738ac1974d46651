#include "tools/kvhost/shell_words.h"

namespace kvhost {

ShellWords split_shell_words(std::string_view line) {
    ShellWords result;
    std::string word;
    bool in_word = false;
    size_t index = 0;
    while (index < line.size()) {
        const char ch = line[index];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            if (in_word) {
                result.words.push_back(word);
                word.clear();
                in_word = false;
            }
            ++index;
            continue;
        }
        // Set before the quotes are looked at, so that '' or "" still counts as a word, an empty
        // one.
        in_word = true;
        if (ch == '\'') {
            const size_t end = line.find('\'', index + 1);
            if (end == std::string_view::npos) {
                result.error = "unterminated single quote";
                return result;
            }
            word.append(line.substr(index + 1, end - index - 1));
            index = end + 1;
        } else if (ch == '"') {
            ++index;
            bool closed = false;
            while (index < line.size()) {
                const char inner = line[index];
                if (inner == '"') {
                    closed = true;
                    ++index;
                    break;
                }
                // Before other characters the backslash itself is kept, so "a\n" gives three
                // characters: a, backslash, n.
                if (inner == '\\' && index + 1 < line.size() &&
                    (line[index + 1] == '"' || line[index + 1] == '\\')) {
                    word += line[index + 1];
                    index += 2;
                    continue;
                }
                word += inner;
                ++index;
            }
            if (!closed) {
                result.error = "unterminated double quote";
                return result;
            }
        } else if (ch == '\\') {
            if (index + 1 >= line.size()) {
                result.error = "a backslash at the end of the line";
                return result;
            }
            word += line[index + 1];
            index += 2;
        } else {
            word += ch;
            ++index;
        }
    }
    // The last word may have no blank after it to end it.
    if (in_word) {
        result.words.push_back(word);
    }
    result.ok = true;
    return result;
}

}  // namespace kvhost
