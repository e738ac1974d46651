/*
 * Turns values, traces and outcomes into aligned text or JSON. The functions return what they
 * build and print nothing, so the caller decides where it goes; write, for one, puts values_json
 * and outcome_json into its own document. The only state is the script line number, which
 * set_script_line stores and failure_line picks up through script_line_prefix.
 */
#include "tools/kvhost/output.h"

#include <algorithm>

#include "client/trace_decoder.h"

namespace kvhost {

using namespace kvclient;

// Two passes: the widths have to be known from all rows before the first one can be padded. With
// left and right alignment, the rows DM100, 7 and DM101, 1234 get widths 5 and 4, so the 7 is
// padded to end under the 4.
std::string render_columns(const std::vector<std::vector<std::string>>& rows,
                           const std::vector<Align>& align) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) {
            // Rows may differ in length; the widths grow to the longest one, and a short row
            // simply ends early.
            widths.resize(row.size(), 0);
        }
        for (size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column) {
            const std::string& cell = row[column];
            const std::string fill(widths[column] - cell.size(), ' ');
            const bool right = column < align.size() && align[column] == Align::Right;
            if (column > 0) {
                line += "  ";
            }
            line += right ? fill + cell : cell + fill;
        }
        // A left-aligned last cell leaves its padding at the end of the line.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line + "\n";
    }
    return text;
}

// Empty lines get the prefix too. The last line ends in a line break whether or not the text had
// one, and empty text stays empty.
std::string indent(const std::string& text, const std::string& prefix) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        out += prefix + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

std::string render_values(const std::vector<ShownValue>& values) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(values.size());
    for (const ShownValue& value : values) {
        rows.push_back({value.label, value.text});
    }
    return render_columns(rows, {Align::Left, Align::Right});
}

// An empty trace has no first record to read, so its base is 0.
std::string render_trace(const TraceLog& trace) {
    return render_trace(trace, trace.empty() ? 0 : trace.front().sent_time);
}

std::string render_trace(const TraceLog& trace, uint32_t base) {
    std::string text;
    for (const TraceEntry& entry : trace) {
        text += format_trace_line(entry, base) + "\n";
    }
    return text;
}

// The value goes out as the text shown to people, so it is a JSON string even for a number.
nlohmann::json values_json(const std::vector<ShownValue>& values) {
    nlohmann::json list = nlohmann::json::array();
    for (const ShownValue& value : values) {
        list.push_back({{"address", value.label}, {"raw", value.raw}, {"value", value.text}});
    }
    return list;
}

nlohmann::json trace_json(const TraceLog& trace) {
    nlohmann::json list = nlohmann::json::array();
    const uint32_t base = trace.empty() ? 0 : trace.front().sent_time;
    for (const TraceEntry& entry : trace) {
        // The cast keeps the difference within 32 bits, so a clock that wraps still gives the
        // elapsed time: base 4294967290 and reply 4 make 10.
        nlohmann::json record = {
            {"time_ms", static_cast<uint32_t>(entry.reply_time - base)},
            {"operation", std::string(operation_name(entry.operation))},
            {"sent", escape_wire_text(entry.sent)},
            {"result", entry.result},
            {"result_name", result_name(entry.result, entry.reply)},
            {"read_error", entry.read_error},
        };
        // Null marks a reply that never came; with any other result the received text is given,
        // even if it is empty.
        if (entry.result != KV1000_RECEIVE_TIMED_OUT) {
            record["reply"] = escape_wire_text(entry.reply);
        } else {
            record["reply"] = nullptr;
        }
        list.push_back(std::move(record));
    }
    return list;
}

// The kind comes from the outcome, not from its exit code, because a time-out and a stop share
// exit code 4.
nlohmann::json outcome_json(const Outcome& outcome) {
    if (outcome.kind == OutcomeKind::Success) {
        return nullptr;
    }
    nlohmann::json error = {
        {"kind", std::string(outcome_kind_name(outcome.kind))},
        {"message", outcome.message},
        {"status", outcome.status},
        {"exit_code", static_cast<int>(exit_code_of(outcome.kind))},
    };
    // The digit is a character, so the '0' of E0 is not the zero tested for here and is reported.
    if (outcome.error_digit != 0) {
        error["reply"] = std::string("E") + outcome.error_digit;
    }
    return error;
}

namespace {

size_t current_script_line = 0;

}  // namespace

// The number stays until the next call, so it must be set back to 0 when a script ends, or later
// failures would still name its line.
void set_script_line(size_t line) {
    current_script_line = line;
}

std::string script_line_prefix() {
    return current_script_line == 0 ? std::string() : "line " + std::to_string(current_script_line) + ": ";
}

std::string failure_line(const std::string& context, const std::string& message) {
    return "kvhost: " + script_line_prefix() + (context.empty() ? std::string() : context + ": ") + message;
}

// Only the exit code is known here, so the kind is the first table row with that code:
// ExitTimedOut gives "timed-out", never "stopped". An empty command becomes null.
nlohmann::json failure_json(const std::string& command, ExitCode code, const std::string& message) {
    return {{"command", command.empty() ? nlohmann::json(nullptr) : nlohmann::json(command)},
            {"ok", false},
            {"error",
             {{"kind", std::string(error_kind_of(code))},
              {"message", message},
              {"exit_code", static_cast<int>(code)}}}};
}

}  // namespace kvhost
