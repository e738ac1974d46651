// Output for people (aligned columns, one-line messages) and for scripts
// (--json): one place that knows both shapes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/outcome.h"
#include "client/request_plan.h"
#include "client/trace_entry.h"
#include "tools/kvhost/exit_codes.h"

namespace kvhost {

using namespace kvclient;

enum class Align : uint8_t { Left, Right };

// Rows of cells in columns as wide as their widest cell, two blanks apart;
// trailing blanks trimmed. Cells beyond `align` are left-aligned.
std::string render_columns(const std::vector<std::vector<std::string>>& rows,
                           const std::vector<Align>& align);

// Puts `prefix` in front of every line.
std::string indent(const std::string& text, const std::string& prefix);

// The shown values as "label  value" lines.
std::string render_values(const std::vector<ShownValue>& values);

// The trace, one line per reply; times are since `base`, by default the
// first record's send.
std::string render_trace(const TraceLog& trace);
std::string render_trace(const TraceLog& trace, uint32_t base);

nlohmann::json values_json(const std::vector<ShownValue>& values);
nlohmann::json trace_json(const TraceLog& trace);
nlohmann::json outcome_json(const Outcome& outcome);

// The message of a failed command: "kvhost: read DM100: timed out ...";
// while a shell runs a script, with the script's line: "kvhost: line 3:
// read DM100: ...".
std::string failure_line(const std::string& context, const std::string& message);

// The line of the script a shell is running, named by every failure and
// warning; 0 when none (a command line, or a shell on a terminal).
void set_script_line(size_t line);
std::string script_line_prefix();  // "line 3: ", or empty

// What --json prints for a failure before any request ran.
nlohmann::json failure_json(const std::string& command, ExitCode code, const std::string& message);

}  // namespace kvhost
