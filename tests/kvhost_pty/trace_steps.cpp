/*
 * Turns kvhost's trace output, as text or as JSON, into a list of steps that tests compare with
 * one they build themselves. Both parsers yield the same four strings per step, with CR and LF in
 * their escaped, visible form, so the expected commands and replies must be written escaped too.
 * The builders assemble expectations from open, command and close, and operator+ joins such cycles
 * in order.
 */
#include "trace_steps.h"

#include <regex>
#include <sstream>

namespace kvpty {

bool operator==(const TraceStep& a, const TraceStep& b) {
    return a.operation == b.operation && a.sent == b.sent && a.reply == b.reply && a.result == b.result;
}

// GoogleTest finds this by its name and namespace and uses it to print steps when a comparison
// fails.
void PrintTo(const TraceStep& step, std::ostream* out) {
    *out << step.operation << " >> " << step.sent << " << " << step.reply << " [" << step.result << "]";
}

Transcript text_trace(const std::string& output) {
    // "   12 ms  read   >> RDS DM00100 3\r\n   << 00011 00022 00033\r\n  complete": the
    // columns are apart by two blanks or more, the texts have single blanks.
    static const std::regex line(R"(^ *\d+ ms  (\S+) +>> (.*?) {2,}<< (.*?) {2,}(\S.*?) *$)");
    Transcript steps;
    std::istringstream lines(output);
    std::string text;
    std::smatch m;
    while (std::getline(lines, text)) {
        if (std::regex_match(text, m, line)) {
            // The matches point into text, so they are copied into the step before the next
            // getline overwrites it.
            steps.push_back({m[1], m[2], m[3], m[4]});
        }
    }
    return steps;
}

Transcript json_trace(const nlohmann::json& trace) {
    Transcript steps;
    if (!trace.is_array()) {
        return steps;
    }
    for (const nlohmann::json& entry : trace) {
        // A missing "reply" becomes null here, so it ends up as "(no reply)" just like an explicit
        // null.
        const nlohmann::json& reply = entry.value("reply", nlohmann::json());
        steps.push_back({entry.value("operation", ""), entry.value("sent", ""),
                         reply.is_string() ? reply.get<std::string>() : "(no reply)",
                         entry.value("result_name", "")});
    }
    return steps;
}

Transcript bracket(const std::string& operation, const std::string& command, const std::string& reply,
                   const std::string& result) {
    // Only the middle step takes the given result; the open and close around it are expected to
    // complete.
    return {{operation, "CR\\r\\n", "CC\\r\\n", "complete"},
            {operation, command, reply, result},
            {operation, "CQ\\r\\n", "CF\\r\\n", "complete"}};
}

Transcript speed_change(const std::string& operation, char digit) {
    return bracket(operation, std::string("SP ") + digit + "\\r\\n", "OK\\r\\n");
}

Transcript operator+(Transcript a, const Transcript& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace kvpty
