// kv-sim's --help, which its man page is made from: every line within 80
// columns (descriptions wrapped beside their option) and each option's
// value named, its default said in the description.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

namespace kv::kvsim {

std::shared_ptr<CLI::Formatter> make_help_format();

}  // namespace kv::kvsim
