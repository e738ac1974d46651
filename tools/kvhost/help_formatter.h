// kvhost's help texts, which its man page is made from: every line within
// 72 columns, so that the man page, which sets each command's help in
// under its heading, stays within 80 (descriptions wrapped beside their
// option); each option's value named (--port PORT, --timeout MS) and its
// default said in words.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace kvhost {

constexpr size_t help_width = 72;

// `text` wrapped at blanks into lines of at most `width` characters; its
// own line breaks stay.
std::string wrap_text(const std::string& text, size_t width);

std::shared_ptr<CLI::Formatter> make_help_formatter();

}  // namespace kvhost
