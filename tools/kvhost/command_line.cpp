#include "tools/kvhost/command_line.h"

#include <algorithm>

namespace kvhost {

namespace {

// Edit distance with adjacent swaps counting as one edit.
size_t distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swapped pair costs one edit on top of the prefixes before it: "prot" to "port"
            // reaches d[3][3] = d[1][1] + 1 = 1, where substitutions alone need 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

bool wants_json(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            return false;
        }
        if (arg == "--json") {
            return true;
        }
    }
    return false;
}

bool wants_watch(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            return false;
        }
        if (arg == "--watch" || arg.rfind("--watch=", 0) == 0) {
            return true;
        }
    }
    return false;
}

bool is_negative_number(std::string_view word) {
    // -D[.D][e[+-]D] or -.D[e[+-]D]: decimal, as a value is typed; "-inf"
    // and "-0x1p3" are not values kvhost takes, so they stay options.
    size_t at = 1;
    const auto digits = [&word, &at]() {
        const size_t from = at;
        while (at < word.size() && word[at] >= '0' && word[at] <= '9') {
            ++at;
        }
        return at - from;
    };
    if (word.size() < 2 || word[0] != '-') {
        return false;
    }
    size_t mantissa = digits();
    if (at < word.size() && word[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
        ++at;
        if (at < word.size() && (word[at] == '+' || word[at] == '-')) {
            ++at;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return at == word.size();
}

std::string parser_word(const std::string& word) {
    // The parser takes "-.5" for the short option "-."; "-0.5" is the same
    // number, and one it reads as a value.
    if (word.size() > 2 && word[0] == '-' && word[1] == '.' && is_negative_number(word)) {
        return "-0" + word.substr(1);
    }
    return word;
}

bool is_option_word(std::string_view word) {
    return word.size() > 1 && word[0] == '-' && word != "--" && !is_negative_number(word);
}

std::string option_name(std::string_view word) {
    const size_t equals = word.find('=');
    return std::string(word.substr(0, equals));
}

std::string nearest_name(std::string_view word, const std::vector<std::string>& candidates) {
    std::string best;
    size_t best_distance = 0;
    for (const std::string& candidate : candidates) {
        const size_t d = distance(word, candidate);
        if (best.empty() || d < best_distance) {
            best = candidate;
            best_distance = d;
        }
    }
    // A slip, not a different word: at most two edits, and fewer than half
    // the letters of the word (its leading dashes aside).
    const size_t letters = word.size() - std::min(word.size(), word.find_first_not_of('-'));
    // Doubling avoids a rounded half: "--prot" has 4 letters, so 1 edit passes (2 < 4) and 2 edits
    // do not (4 >= 4). A word of dashes alone has 0 letters and gets no suggestion.
    if (best.empty() || best_distance > 2 || best_distance * 2 >= letters) {
        return std::string();
    }
    return best;
}

}  // namespace kvhost
