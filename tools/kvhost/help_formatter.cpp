/*
 * Lays out kvhost's help on top of CLI11's own formatter, which calls the overrides here for the
 * single parts of a page. Full-width text is wrapped to help_width, and descriptions beside a name
 * to what the name column leaves. Both go through wrap_text, which other code can call as well.
 */
#include "tools/kvhost/help_formatter.h"

#include <algorithm>
#include <sstream>

namespace kvhost {

namespace {

// Shared by the constructor, make_subcommand and wrapped, so that the names, and the 46 characters
// left for descriptions (72 - 26), stay in step.
constexpr size_t name_column = 26;

class HelpFormatter final : public CLI::Formatter {
  public:
    HelpFormatter() {
        column_width(name_column);
        label("SUBCOMMAND", "COMMAND");
        label("Subcommands", "Commands");
        label("Positionals", "Arguments");
    }

    // One blank line between parts, also where a part (the options hidden
    // in the shell) is left out.
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        std::string text = CLI::Formatter::make_help(app, std::move(name), mode);
        // Each pass removes one line break and searches again from the same place, so a run of
        // four shrinks to three and then to two.
        for (size_t at = text.find("\n\n\n"); at != std::string::npos; at = text.find("\n\n\n", at)) {
            text.erase(at, 1);
        }
        return text;
    }

    std::string make_description(const CLI::App* app) const override {
        const std::string text = app->get_description();
        return text.empty() ? std::string() : wrap_text(text, help_width) + "\n";
    }

    std::string make_footer(const CLI::App* app) const override {
        const std::string text = app->get_footer();
        return text.empty() ? std::string() : wrap_text(text, help_width) + "\n";
    }

    // Formatted here so that a command's description is wrapped like an option's before it is set
    // beside the name.
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true), wrapped(sub->get_description()),
                                 name_column);
        return out.str();
    }

    // The value's name, and "..." for a list; the default goes into the
    // description, where it reads as a sentence.
    std::string make_option_opts(const CLI::Option* option) const override {
        // A flag takes no value and so has no value name to show.
        if (option->get_type_size() == 0 || option->get_type_name().empty()) {
            return option->get_expected_max() > 1 ? std::string(" ...") : std::string();
        }
        // A positional is already listed under its own name, so its type name is left out.
        std::string text = option->get_positional() ? std::string() : " " + option->get_type_name();
        if (option->get_expected_max() > 1) {
            text += " ...";
        }
        return text;
    }

    std::string make_option_desc(const CLI::Option* option) const override {
        std::string text = option->get_description();
        const std::string fallback = option->get_default_str();
        // A description that already contains the word "default" is left as it is, so the default
        // is not told twice. For write's --format this adds "(default unsigned)".
        if (!fallback.empty() && text.find("default") == std::string::npos) {
            text += " (default " + fallback + ")";
        }
        return wrapped(text);
    }

  private:
    // A description beside the names column, within the page's width.
    static std::string wrapped(const std::string& text) { return wrap_text(text, help_width - name_column); }
};

}  // namespace

// Widths are counted in bytes. A line break at the very end of the text is dropped, which is why
// make_description and make_footer add their own.
std::string wrap_text(const std::string& text, size_t width) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        out += first ? "" : "\n";
        first = false;
        if (line.size() <= width) {
            out += line;  // as laid out, blanks and all
            continue;
        }
        // Continuation lines keep the line's own indent.
        const size_t indent = std::min(line.find_first_not_of(' '), line.size());
        const std::string lead(indent, ' ');
        std::istringstream words(line.substr(indent));
        std::string current = lead;
        std::string word;
        bool empty = true;
        while (words >> word) {
            // The 1 is the blank before the word. With width 10, "alpha beta gamma" keeps "alpha
            // beta" together (5 + 1 + 4 = 10) and moves "gamma" down. The test for empty lets a
            // word longer than the width stand uncut on its own line, with no blank line before
            // it.
            if (!empty && current.size() + 1 + word.size() > width) {
                out += current + "\n";
                current = lead;
                empty = true;
            }
            current += (empty ? "" : " ") + word;
            empty = false;
        }
        // Still empty only if the line held no word at all, as with an overlong run of blanks; it
        // then becomes an empty line.
        out += empty ? std::string() : current;
    }
    return out;
}

std::shared_ptr<CLI::Formatter> make_help_formatter() {
    return std::make_shared<HelpFormatter>();
}

}  // namespace kvhost
