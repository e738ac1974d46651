/*
 * Lays out help text within a page width through overrides that CLI11's formatter calls as it
 * builds the help: the program's description gets the full width, an option's description what is
 * left beside its name.
 */
#include "help_format.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace kv::kvsim {
namespace {

// An option's description gets 80 - 28 = 52 columns.
constexpr size_t Width = 80;
constexpr size_t NameColumn = 28;

// `text` cut at blanks into lines of at most `width`; its own line breaks
// stay, and a line that fits stays as it is laid out.
std::string wrap(const std::string& text, size_t width) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        out += first ? "" : "\n";
        first = false;
        if (line.size() <= width) {
            out += line;
            continue;
        }
        std::istringstream words(line);
        std::string current, word;
        while (words >> word) {
            // The 1 is the blank before the word. A word longer than the width is not split: it
            // takes a line of its own and runs over.
            if (!current.empty() && current.size() + 1 + word.size() > width) {
                out += current + "\n";
                current.clear();
            }
            current += (current.empty() ? "" : " ") + word;
        }
        out += current;
    }
    return out;
}

class HelpFormat final : public CLI::Formatter {
  public:
    HelpFormat() { column_width(NameColumn); }

    std::string make_description(const CLI::App* app) const override {
        const std::string text = app->get_description();
        return text.empty() ? std::string() : wrap(text, Width) + "\n";
    }

    std::string make_option_opts(const CLI::Option* option) const override {
        // A flag takes no value, so nothing follows its name.
        if (option->get_type_size() == 0 || option->get_type_name().empty()) return std::string();
        // An option bound to a vector, as --absent is, takes more than one value and gets the
        // dots.
        return " " + option->get_type_name() + (option->get_expected_max() > 1 ? " ..." : "");
    }

    std::string make_option_desc(const CLI::Option* option) const override {
        std::string text = option->get_description();
        const std::string fallback = option->get_default_str();
        // A description that speaks of its default itself, as --fault-kinds does, gets no second
        // one.
        if (!fallback.empty() && text.find("default") == std::string::npos)
            text += " (default " + fallback + ")";
        return wrap(text, Width - NameColumn);
    }
};

}  // namespace

std::shared_ptr<CLI::Formatter> make_help_format() {
    return std::make_shared<HelpFormat>();
}

}  // namespace kv::kvsim
