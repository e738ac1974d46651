#include "client/address.h"

#include <cctype>
#include <cstdio>

#include "client/device_table.h"
#include "client/quoted_text.h"

namespace kvclient {

namespace {

// How the number behind a mnemonic is written.
enum class NumberForm : uint8_t {
    Decimal,   // DM100, T5, ZD1
    Hex,       // W1A
    RelayBit,  // MR1203: channel 12, bit 03
    HexBit,    // B2A: word 2, bit 10
};

struct Mnemonic {
    std::string_view text;
    uint16_t code;  // the code of its plain form
    NumberForm form;
    uint16_t contact_code;  // for T, C, CTC: the contact; 0 otherwise
    uint16_t word_code;     // relays: the ".U" word view; 0 otherwise
    uint16_t bit_code;      // DM, EM, FM: the ".n" bit of a word; 0 otherwise
};

// For the hints of a malformed relay number: a relay and a relay word that
// the controller has (CR channels end at 79).
struct RelayExample {
    std::string_view mnemonic;
    std::string_view bit;
    std::string_view word;
};

constexpr RelayExample relay_examples[] = {
    {"CR", "CR0105", "CR0100.U"},
    {"MR", "MR1203", "MR1200.U"},
    {"LR", "LR1203", "LR1200.U"},
    {"R", "R105", "R100.U"},
};

std::string relay_example(std::string_view mnemonic, bool word_view) {
    for (const RelayExample& example : relay_examples) {
        if (example.mnemonic == mnemonic) {
            return std::string(word_view ? example.word : example.bit);
        }
    }
    return std::string();
}

constexpr Mnemonic mnemonics[] = {
    {"DM", 0, NumberForm::Decimal, 0, 0, 135},   {"CM", 1, NumberForm::Decimal, 0, 0, 0},
    {"TM", 2, NumberForm::Decimal, 0, 0, 0},     {"EM", 3, NumberForm::Decimal, 0, 0, 136},
    {"FM", 4, NumberForm::Decimal, 0, 0, 137},   {"Z", 5, NumberForm::Decimal, 0, 0, 0},
    {"AT", 6, NumberForm::Decimal, 0, 0, 0},     {"CTH", 7, NumberForm::Decimal, 0, 0, 0},
    {"PCTC", 8, NumberForm::Decimal, 0, 0, 0},   {"PT", 9, NumberForm::Decimal, 0, 0, 0},
    {"PC", 10, NumberForm::Decimal, 0, 0, 0},    {"CTC", 11, NumberForm::Decimal, 132, 0, 0},
    {"T", 12, NumberForm::Decimal, 133, 0, 0},   {"C", 13, NumberForm::Decimal, 134, 0, 0},
    {"W", 14, NumberForm::Hex, 0, 0, 0},         {"VM", 15, NumberForm::Decimal, 0, 0, 0},
    {"ZD", 16, NumberForm::Decimal, 0, 0, 0},    {"ZF", 17, NumberForm::Decimal, 0, 0, 0},
    {"CR", 128, NumberForm::RelayBit, 0, 18, 0}, {"MR", 129, NumberForm::RelayBit, 0, 19, 0},
    {"LR", 130, NumberForm::RelayBit, 0, 20, 0}, {"R", 131, NumberForm::RelayBit, 0, 21, 0},
    {"B", 138, NumberForm::HexBit, 0, 0, 0},
};

const Mnemonic* find_mnemonic(std::string_view text) {
    for (const Mnemonic& entry : mnemonics) {
        if (entry.text == text) {
            return &entry;
        }
    }
    return nullptr;
}

bool is_decimal(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
    }
    return true;
}

bool is_hex(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char ch : text) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            return false;
        }
    }
    return true;
}

// Parses digits into a value no greater than limit; false when it is greater.
bool parse_number(std::string_view digits, unsigned base, uint64_t limit, uint64_t& value) {
    value = 0;
    for (char ch : digits) {
        const unsigned digit = (ch >= '0' && ch <= '9') ? static_cast<unsigned>(ch - '0')
                                                        : static_cast<unsigned>(std::toupper(ch) - 'A' + 10);
        value = value * base + digit;
        if (value > limit) {
            return false;
        }
    }
    return true;
}

AddressParse failure(std::string message) {
    AddressParse result;
    result.error = std::move(message);
    return result;
}

AddressParse success(uint16_t code, uint32_t address, uint16_t bit) {
    AddressParse result;
    result.ok = true;
    result.address = Address{code, address, bit};
    return result;
}

AddressParse parse_relay_bit(const Mnemonic& entry, std::string_view original, std::string_view number,
                             bool word_view) {
    if (!is_decimal(number)) {
        return failure(quoted(original) + ": a relay number is decimal digits (channel and two bit digits)");
    }
    if (number.size() < 3) {
        return failure(quoted(original) + ": a relay " + (word_view ? "word" : "number") +
                       " is its channel followed by two bit digits, as in " +
                       relay_example(entry.text, word_view));
    }
    const std::string_view channel_digits = number.substr(0, number.size() - 2);
    const std::string_view bit_digits = number.substr(number.size() - 2);
    uint64_t channel = 0;
    if (!parse_number(channel_digits, 10, max_element_address, channel)) {
        return failure(quoted(original) + ": channel out of range (0 to 16777215)");
    }
    const unsigned bit = static_cast<unsigned>((bit_digits[0] - '0') * 10 + (bit_digits[1] - '0'));
    if (bit > 15) {
        return failure(quoted(original) + ": bit digits must be 00 to 15");
    }
    if (word_view) {
        if (bit != 0) {
            return failure(quoted(original) + ": a relay word starts at bit 00 of its channel, as in " +
                           relay_example(entry.text, true));
        }
        return success(entry.word_code, static_cast<uint32_t>(channel), 0);
    }
    return success(entry.code, static_cast<uint32_t>(channel), static_cast<uint16_t>(bit));
}

}  // namespace

AddressParse parse_address(std::string_view original, TimerView view) {
    std::string text(original);
    for (char& ch : text) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (text.empty()) {
        return failure("empty address");
    }
    // A part of the upper-cased text as the user typed it.
    const auto typed = [&text, original](std::string_view part) {
        return original.substr(static_cast<size_t>(part.data() - text.data()), part.size());
    };

    // The suffix: ".U" takes a relay channel as a word, ".n" a bit of a word.
    std::string_view body(text);
    std::string_view suffix;
    bool has_suffix = false;
    if (const size_t dot = body.find('.'); dot != std::string_view::npos) {
        suffix = body.substr(dot + 1);
        body = body.substr(0, dot);
        has_suffix = true;
    }

    size_t letters = 0;
    while (letters < body.size() && std::isalpha(static_cast<unsigned char>(body[letters]))) {
        ++letters;
    }
    if (letters == 0) {
        return failure(quoted(original) + ": an address starts with the device letters, as in DM100");
    }
    const Mnemonic* entry = find_mnemonic(body.substr(0, letters));
    std::string_view number = body.substr(letters);
    // W and B numbers are hexadecimal and may start with a letter (WFF, BA).
    if (entry == nullptr && (body[0] == 'W' || body[0] == 'B') && is_hex(body.substr(1))) {
        entry = find_mnemonic(body.substr(0, 1));
        number = body.substr(1);
    }
    if (entry == nullptr) {
        return failure(quoted(original) + ": unknown device " + quoted(typed(body.substr(0, letters))));
    }
    if (number.empty()) {
        return failure(quoted(original) + ": the device number is missing");
    }

    if (has_suffix) {
        if (suffix == "U") {
            if (entry->word_code == 0) {
                return failure(quoted(original) + ": \".U\" takes a relay channel as a word (CR, MR, LR, R)");
            }
            return parse_relay_bit(*entry, original, number, true);
        }
        if (entry->bit_code == 0) {
            return failure(quoted(original) + ": only DM, EM and FM words take a bit suffix such as .3");
        }
        if (!is_decimal(suffix)) {
            return failure(quoted(original) + ": the bit after the dot is decimal, 0 to 15");
        }
        uint64_t bit = 0;
        if (!parse_number(suffix, 10, 15, bit)) {
            return failure(quoted(original) + ": bit out of range (0 to 15)");
        }
        if (!is_decimal(number)) {
            return failure(quoted(original) + ": malformed number " + quoted(typed(number)));
        }
        uint64_t word = 0;
        if (!parse_number(number, 10, max_element_address, word)) {
            return failure(quoted(original) + ": address out of range (0 to 16777215)");
        }
        return success(entry->bit_code, static_cast<uint32_t>(word), static_cast<uint16_t>(bit));
    }

    switch (entry->form) {
        case NumberForm::RelayBit:
            return parse_relay_bit(*entry, original, number, false);
        case NumberForm::HexBit: {
            if (!is_hex(number)) {
                return failure(quoted(original) + ": a B number is hexadecimal");
            }
            uint64_t value = 0;
            if (!parse_number(number, 16, (uint64_t{max_element_address} << 4) | 0xFu, value)) {
                return failure(quoted(original) +
                               ": address out of range (B0 to BFFFFFFF: word FFFFFF, bit F)");
            }
            return success(entry->code, static_cast<uint32_t>(value >> 4),
                           static_cast<uint16_t>(value & 0xFu));
        }
        case NumberForm::Hex: {
            if (!is_hex(number)) {
                return failure(quoted(original) + ": a W number is hexadecimal");
            }
            uint64_t value = 0;
            if (!parse_number(number, 16, max_element_address, value)) {
                return failure(quoted(original) + ": address out of range (W0 to WFFFFFF)");
            }
            return success(entry->code, static_cast<uint32_t>(value), 0);
        }
        case NumberForm::Decimal:
            break;
    }
    if (!is_decimal(number)) {
        return failure(quoted(original) + ": malformed number " + quoted(typed(number)));
    }
    if (view == TimerView::Contact && entry->contact_code != 0) {
        // Contacts carry their number in IoArg.bit, a 16-bit field.
        uint64_t contact = 0;
        if (!parse_number(number, 10, 0xFFFFu, contact)) {
            return failure(quoted(original) + ": contact number out of range (0 to 65535)");
        }
        return success(entry->contact_code, 0, static_cast<uint16_t>(contact));
    }
    uint64_t value = 0;
    if (!parse_number(number, 10, max_element_address, value)) {
        return failure(quoted(original) + ": address out of range (0 to 16777215)");
    }
    return success(entry->code, static_cast<uint32_t>(value), 0);
}

std::string element_label(const Address& first, uint32_t index) {
    const DeviceInfo* info = find_device(first.device_code);
    if (info == nullptr) {
        return "device " + std::to_string(first.device_code);
    }
    char text[48];
    const std::string mnemonic(info->mnemonic);
    switch (info->kind) {
        case DeviceKind::Word16:
        case DeviceKind::Word32:
            if (info->hex_number) {
                std::snprintf(text, sizeof text, "%s%X", mnemonic.c_str(), first.address + index);
            } else {
                std::snprintf(text, sizeof text, "%s%u", mnemonic.c_str(), first.address + index);
            }
            break;
        case DeviceKind::RelayWord:
            std::snprintf(text, sizeof text, "%s%u00.U", mnemonic.c_str(), first.address + index);
            break;
        case DeviceKind::RelayBit: {
            const uint64_t position = uint64_t{first.address} * 16 + first.bit + index;
            if (info->hex_number) {
                std::snprintf(text, sizeof text, "%s%llX", mnemonic.c_str(),
                              static_cast<unsigned long long>(position));
            } else {
                std::snprintf(text, sizeof text, "%s%llu%02u", mnemonic.c_str(),
                              static_cast<unsigned long long>(position / 16),
                              static_cast<unsigned>(position % 16));
            }
            break;
        }
        case DeviceKind::Contact:
            std::snprintf(text, sizeof text, "%s%u", mnemonic.c_str(),
                          static_cast<unsigned>(first.bit) + index);
            break;
        case DeviceKind::WordBit: {
            const uint64_t position = uint64_t{first.bit} + index;
            std::snprintf(text, sizeof text, "%s%llu.%u", mnemonic.c_str(),
                          static_cast<unsigned long long>(first.address + position / 16),
                          static_cast<unsigned>(position % 16));
            break;
        }
    }
    return text;
}

}  // namespace kvclient
