// --csv: a header and one row per poll, in RFC 4180 form (a field with a
// comma, a quote or a line break is quoted, quotes doubled), so that
// spreadsheets and log tools read it without settings.
#pragma once

#include <string>
#include <vector>

namespace kvhost {

std::string csv_field(const std::string& text);

// The fields joined by commas, ended by a line break.
std::string csv_row(const std::vector<std::string>& fields);

}  // namespace kvhost
