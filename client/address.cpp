#include "client/address.h"

#include <cctype>
#include <cstdio>

#include "client/device_table.h"
#include "client/quoted_text.h"
#include "vexon/kv1000_io_arg.h"

namespace kvclient {

namespace {

// How the number behind a mnemonic is written.
enum class NumberForm : uint8_t {
    Decimal,   // DM100, T5, ZD1
    Hex,       // W1A
    RelayBit,  // MR1203: channel 12, bit 03
    HexBit,    // B2A: word 2, bit 10
};

NumberForm number_form(const DeviceInfo& device) {
    if (device.kind == DeviceKind::RelayBit) {
        return device.hex_number ? NumberForm::HexBit : NumberForm::RelayBit;
    }
    return device.hex_number ? NumberForm::Hex : NumberForm::Decimal;
}

// For the hints of a malformed relay number: an address of the device in
// the form the user wrote, one that the controller has.
std::string relay_example(const DeviceInfo& relay, bool word_view) {
    const DeviceInfo* shown = word_view ? find_device(relay.mnemonic, AddressForm::RelayWord) : &relay;
    return shown != nullptr ? std::string(shown->example) : std::string();
}

// The mnemonics of every device of a kind, as a message lists them:
// "CR, MR, LR, R", or with `last` before the final one "DM, EM and FM".
std::string mnemonics_of(DeviceKind kind, std::string_view last = ", ") {
    std::string list;
    size_t count = 0;
    for (const DeviceInfo& info : device_table) {
        count += info.kind == kind ? 1 : 0;
    }
    size_t listed = 0;
    for (const DeviceInfo& info : device_table) {
        if (info.kind == kind) {
            list += listed == 0 ? "" : (listed + 1 == count ? std::string(last) : std::string(", "));
            list += info.mnemonic;
            ++listed;
        }
    }
    return list;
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

AddressParse parse_relay_bit(const DeviceInfo& relay, std::string_view original, std::string_view number,
                             bool word_view) {
    if (!is_decimal(number)) {
        return failure(quoted(original) + ": a relay number is decimal digits (channel and two bit digits)");
    }
    if (number.size() < 3) {
        return failure(quoted(original) + ": a relay " + (word_view ? "word" : "number") +
                       " is its channel followed by two bit digits, as in " +
                       relay_example(relay, word_view));
    }
    const std::string_view channel_digits = number.substr(0, number.size() - 2);
    const std::string_view bit_digits = number.substr(number.size() - 2);
    uint64_t channel = 0;
    if (!parse_number(channel_digits, 10, KV1000_MAX_ELEMENT_ADDRESS, channel)) {
        return failure(quoted(original) + ": channel out of range (0 to 16777215)");
    }
    const unsigned bit = static_cast<unsigned>((bit_digits[0] - '0') * 10 + (bit_digits[1] - '0'));
    if (bit > 15) {
        return failure(quoted(original) + ": bit digits must be 00 to 15");
    }
    if (word_view) {
        if (bit != 0) {
            return failure(quoted(original) + ": a relay word starts at bit 00 of its channel, as in " +
                           relay_example(relay, true));
        }
        return success(find_device(relay.mnemonic, AddressForm::RelayWord)->code,
                       static_cast<uint32_t>(channel), 0);
    }
    return success(relay.code, static_cast<uint32_t>(channel), static_cast<uint16_t>(bit));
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
    const DeviceInfo* entry = find_device(body.substr(0, letters), AddressForm::Plain);
    std::string_view number = body.substr(letters);
    // W and B numbers are hexadecimal and may start with a letter (WFF, BA).
    if (const DeviceInfo* hex = find_device(body.substr(0, 1), AddressForm::Plain);
        entry == nullptr && hex != nullptr && hex->hex_number && is_hex(body.substr(1))) {
        entry = hex;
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
            if (find_device(entry->mnemonic, AddressForm::RelayWord) == nullptr) {
                return failure(quoted(original) + ": \".U\" takes a relay channel as a word (" +
                               mnemonics_of(DeviceKind::RelayWord) + ")");
            }
            return parse_relay_bit(*entry, original, number, true);
        }
        const DeviceInfo* word_bit = find_device(entry->mnemonic, AddressForm::WordBit);
        if (word_bit == nullptr) {
            return failure(quoted(original) + ": only " + mnemonics_of(DeviceKind::WordBit, " and ") +
                           " words take a bit suffix such as .3");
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
        if (!parse_number(number, 10, KV1000_MAX_ELEMENT_ADDRESS, word)) {
            return failure(quoted(original) + ": address out of range (0 to 16777215)");
        }
        return success(word_bit->code, static_cast<uint32_t>(word), static_cast<uint16_t>(bit));
    }

    const std::string mnemonic(entry->mnemonic);
    switch (number_form(*entry)) {
        case NumberForm::RelayBit:
            return parse_relay_bit(*entry, original, number, false);
        case NumberForm::HexBit: {
            if (!is_hex(number)) {
                return failure(quoted(original) + ": a " + mnemonic + " number is hexadecimal");
            }
            uint64_t value = 0;
            if (!parse_number(number, 16, (uint64_t{KV1000_MAX_ELEMENT_ADDRESS} << 4) | 0xFu, value)) {
                return failure(quoted(original) + ": address out of range (" + mnemonic + "0 to " + mnemonic +
                               "FFFFFFF: word FFFFFF, bit F)");
            }
            return success(entry->code, static_cast<uint32_t>(value >> 4),
                           static_cast<uint16_t>(value & 0xFu));
        }
        case NumberForm::Hex: {
            if (!is_hex(number)) {
                return failure(quoted(original) + ": a " + mnemonic + " number is hexadecimal");
            }
            uint64_t value = 0;
            if (!parse_number(number, 16, KV1000_MAX_ELEMENT_ADDRESS, value)) {
                return failure(quoted(original) + ": address out of range (" + mnemonic + "0 to " + mnemonic +
                               "FFFFFF)");
            }
            return success(entry->code, static_cast<uint32_t>(value), 0);
        }
        case NumberForm::Decimal:
            break;
    }
    if (!is_decimal(number)) {
        return failure(quoted(original) + ": malformed number " + quoted(typed(number)));
    }
    if (const DeviceInfo* contact_device = find_device(entry->mnemonic, AddressForm::Contact);
        view == TimerView::Contact && contact_device != nullptr) {
        // Contacts carry their number in IoArg.bit, a 16-bit field.
        uint64_t contact = 0;
        if (!parse_number(number, 10, 0xFFFFu, contact)) {
            return failure(quoted(original) + ": contact number out of range (0 to 65535)");
        }
        return success(contact_device->code, 0, static_cast<uint16_t>(contact));
    }
    uint64_t value = 0;
    if (!parse_number(number, 10, KV1000_MAX_ELEMENT_ADDRESS, value)) {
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
