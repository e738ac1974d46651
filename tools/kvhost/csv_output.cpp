/*
 * Builds CSV one line at a time: csv_row joins the fields, and csv_field quotes just those that
 * need it.
 */
#include "tools/kvhost/csv_output.h"

namespace kvhost {

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    // The loop writes each inner quote twice, so a"b comes out as "a""b".
    std::string quoted = "\"";
    for (char ch : text) {
        quoted += ch;
        if (ch == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string csv_row(const std::vector<std::string>& fields) {
    std::string row;
    for (size_t index = 0; index < fields.size(); ++index) {
        if (index > 0) {
            row += ',';
        }
        row += csv_field(fields[index]);
    }
    return row + "\n";
}

}  // namespace kvhost
