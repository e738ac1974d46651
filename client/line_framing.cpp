#include "client/line_framing.h"

namespace kvclient {

namespace {

constexpr std::string_view data_bit_digits = "78";
constexpr std::string_view parity_letters = "NEO";
constexpr std::string_view stop_bit_digits = "12";

char upper(char letter) {
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

}  // namespace

std::optional<LineFraming> parse_framing(std::string_view text) {
    if (text.size() != 3 || data_bit_digits.find(text[0]) == std::string_view::npos ||
        parity_letters.find(upper(text[1])) == std::string_view::npos ||
        stop_bit_digits.find(text[2]) == std::string_view::npos) {
        return std::nullopt;
    }
    LineFraming framing;
    framing.data_bits = static_cast<uint8_t>(text[0] - '0');
    framing.parity = upper(text[1]);
    framing.stop_bits = static_cast<uint8_t>(text[2] - '0');
    return framing;
}

std::string framing_text(const LineFraming& framing) {
    return std::string{static_cast<char>('0' + framing.data_bits), framing.parity,
                       static_cast<char>('0' + framing.stop_bits)};
}

}  // namespace kvclient
