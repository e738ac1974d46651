// A user's text as an error line shows it.
#pragma once

#include <string>
#include <string_view>

namespace kvclient {

// The text inside double quotes. A control character is shown as \xHH, so
// that the error stays one line and the terminal gets no control sequence
// from an argument.
std::string quoted(std::string_view text);

}  // namespace kvclient
