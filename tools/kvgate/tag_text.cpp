/*
 * Converts tag values between 16-bit registers and text, as plain words or as JSON. On the way
 * out, plain_value and json_value join registers into 32-bit raw values and format them. On the
 * way in, parse_set picks plain text or JSON by the payload's first character, turns each value
 * into a raw one, and splits these into registers once the whole payload has been accepted. Both
 * directions put the low word first and must stay in step. No state is kept between calls.
 */
#include "tag_text.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "client/quoted_text.h"
#include "client/value_format.h"
#include "client/wall_clock.h"

namespace kvgate {

namespace {

// The low word comes first: registers 1 and 2 give 2 * 65536 + 1 = 131073. Registers that are
// missing count as 0, so a short list reads as zeros rather than past its end.
uint32_t raw_value(const TagLayout& layout, const std::vector<uint16_t>& registers, uint32_t index) {
    const uint32_t at = index * layout.registers_per_value;
    uint32_t raw = at < registers.size() ? registers[at] : 0;
    if (layout.registers_per_value == 2 && at + 1 < registers.size()) {
        raw |= uint32_t{registers[at + 1]} << 16;
    }
    return raw;
}

nlohmann::json json_of(const TagConfig& tag, uint32_t raw, unsigned width) {
    if (tag.format.bit) {
        return raw != 0;
    }
    switch (tag.format.format) {
        case kvclient::Format::Signed:
        // The cast decides the sign: raw 65535 is -1 at width 16 but stays 65535 at width 32.
        case kvclient::Format::Bits32:
            // As the plain text shows them: 32-bit values are signed.
            return width == 32 ? nlohmann::json(static_cast<int32_t>(raw))
                               : nlohmann::json(static_cast<int16_t>(raw));
        case kvclient::Format::Float: {
            float value;
            // Copies the bit pattern; a cast would convert the integer's numeric value instead.
            std::memcpy(&value, &raw, sizeof value);
            // The shortest text that reads back as the same float, as a
            // JSON number: 3.14159, not the double 3.1415927410125732.
            const std::string text = kvclient::format_value(raw, tag.format.format, width);
            // JSON has no number for NaN or infinity, so these go out as a string and are not
            // given to the parser.
            return std::isfinite(value) ? nlohmann::json::parse(text) : nlohmann::json(text);
        }
        case kvclient::Format::Hex:
            return kvclient::format_value(raw, tag.format.format, width);
        default:
            return raw;
    }
}

// One value as plain text: a bit as 0/1/on/off/true/false, else as the
// tag's format reads it (hex digits for hex, with or without 0x, as
// kvhost write --format hex takes them).
bool parse_text(const TagConfig& tag, const TagLayout& layout, const std::string& text, uint32_t& raw,
                std::string& error) {
    if (tag.format.bit) {
        if (text == "1" || text == "on" || text == "true") {
            raw = 1;
        } else if (text == "0" || text == "off" || text == "false") {
            raw = 0;
        } else {
            error = kvclient::quoted(text) + " is not a bit (0, 1, on, off, true, false)";
            return false;
        }
        return true;
    }
    const kvclient::ValueParse parsed = kvclient::parse_value(text, tag.format.format, layout.width);
    if (!parsed.ok) {
        error = parsed.error;
        return false;
    }
    raw = parsed.raw;
    return true;
}

// A JSON number is a number in every format: 63 is sixty-three for a hex
// tag too, and 15.0 is the whole number 15 for a word tag.
bool parse_number(const TagConfig& tag, const TagLayout& layout, const nlohmann::json& item, uint32_t& raw,
                  std::string& error) {
    const std::string text = item.dump();
    if (!tag.format.bit && tag.format.format == kvclient::Format::Float) {
        return parse_text(tag, layout, text, raw, error);
    }
    // A double holds each 32-bit integer exactly, so the range tests below are exact at their
    // limits.
    const double value = item.get<double>();
    if (!item.is_number_integer() && (!std::isfinite(value) || std::floor(value) != value)) {
        error = text + " is not a whole number: tag " + tag.name + " takes whole numbers";
        return false;
    }
    // The limits come before the cast to int64_t, since casting a double such as 1e300 would be
    // undefined. They are the widest for 32 bits; 70000 for a 16-bit tag passes here and is left
    // to parse_value, which is given the width.
    if (item.is_number_unsigned() || (item.is_number_float() && value >= 0)) {
        if (value > 4294967295.0) {
            error = text + " is out of range";
            return false;
        }
    } else if (value < -2147483648.0) {
        error = text + " is out of range";
        return false;
    }
    const int64_t whole = item.is_number_integer() ? item.get<int64_t>() : static_cast<int64_t>(value);
    if (tag.format.bit) {
        if (whole != 0 && whole != 1) {
            error = text + " is not a bit (0 or 1)";
            return false;
        }
        raw = static_cast<uint32_t>(whole);
        return true;
    }
    // Decimal text of the same number, read with the format's own range:
    // unsigned and hex take 0 up, signed and 32-bit their signed range.
    const kvclient::Format decimal =
        tag.format.format == kvclient::Format::Unsigned || tag.format.format == kvclient::Format::Hex
            ? kvclient::Format::Unsigned
            : kvclient::Format::Signed;
    // Going through decimal text keeps a number's meaning: 63 for a hex tag gives raw 63, where
    // hex digits "63" would give 99.
    const kvclient::ValueParse parsed = kvclient::parse_value(std::to_string(whole), decimal, layout.width);
    if (!parsed.ok) {
        error = parsed.error;
        return false;
    }
    raw = parsed.raw;
    return true;
}

// The JSON type decides the reading: the string "63" on a hex tag is hex digits, 99, while the
// number 63 is 63. Null, nested arrays and objects end in the last error.
bool parse_json_item(const TagConfig& tag, const TagLayout& layout, const nlohmann::json& item, uint32_t& raw,
                     std::string& error) {
    if (item.is_string()) {
        return parse_text(tag, layout, item.get<std::string>(), raw, error);
    }
    if (item.is_boolean()) {
        // A boolean for a number tag is refused rather than taken as 0 or 1.
        if (!tag.format.bit) {
            error = std::string(item.get<bool>() ? "true" : "false") + " is for bit tags: tag " + tag.name +
                    " takes numbers";
            return false;
        }
        raw = item.get<bool>() ? 1 : 0;
        return true;
    }
    if (item.is_number()) {
        return parse_number(tag, layout, item, raw, error);
    }
    error = "values must be numbers, texts or true/false";
    return false;
}

// Extraction skips runs of whitespace, so extra blanks, tabs or line ends yield no empty words,
// and a blank text yields an empty list.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

// Adds the quotes and escapes the content. The text must be valid UTF-8, because dump() throws
// otherwise.
std::string json_text(const std::string& text) {
    return nlohmann::json(text).dump();
}

// Values are separated by one space, the form that parse_set splits into words again.
std::string plain_value(const TagConfig& tag, const TagLayout& layout,
                        const std::vector<uint16_t>& registers) {
    std::string text;
    for (uint32_t index = 0; index < layout.values; ++index) {
        const uint32_t raw = raw_value(layout, registers, index);
        text += index == 0 ? "" : " ";
        text += tag.format.bit ? std::to_string(raw != 0 ? 1 : 0)
                               : kvclient::format_value(raw, tag.format.format, layout.width);
    }
    return text;
}

// A tag with one value gives a bare value, one with more gives an array, so a reader can tell the
// shape from the tag's count.
std::string json_value(const TagConfig& tag, const TagLayout& layout, const TagSnapshot& snapshot,
                       int64_t read_unix_ms) {
    nlohmann::json value;
    if (layout.values == 1) {
        value = json_of(tag, raw_value(layout, snapshot.registers, 0), layout.width);
    } else {
        value = nlohmann::json::array();
        for (uint32_t index = 0; index < layout.values; ++index) {
            value.push_back(json_of(tag, raw_value(layout, snapshot.registers, index), layout.width));
        }
    }
    nlohmann::json out{{"value", value}, {"quality", snapshot.stale ? "stale" : "good"}};
    // A time of 0 or less means there is none to show and gives null, not a date in 1970.
    out["timestamp"] =
        read_unix_ms > 0 ? nlohmann::json(kvclient::iso8601(read_unix_ms)) : nlohmann::json(nullptr);
    return out.dump();
}

// Either the whole payload is accepted or nothing is: raw values are collected first, and
// registers and ok are set only after the last one has parsed. Each earlier return leaves an error
// text and no registers.
SetParse parse_set(const TagConfig& tag, const TagLayout& layout, const std::string& payload) {
    SetParse result;
    std::vector<uint32_t> raws;
    // The count must match exactly, so a short list never writes part of a tag. On a mismatch this
    // also sets the error, and callers just return.
    auto fits = [&](size_t given) {
        if (given == layout.values) {
            return true;
        }
        result.error = "tag " + tag.name + " takes " + std::to_string(layout.values) +
                       " value(s), the payload has " + std::to_string(given);
        return false;
    };
    // Plain text: the values as words, each read as the tag's format reads it.
    auto plain = [&](const std::string& text) {
        const std::vector<std::string> words = words_of(text);
        if (!fits(words.size())) {
            return false;
        }
        for (const std::string& word : words) {
            uint32_t raw = 0;
            if (!parse_text(tag, layout, word, raw, result.error)) {
                return false;
            }
            raws.push_back(raw);
        }
        return true;
    };
    const size_t start = payload.find_first_not_of(" \t\r\n");
    const char first = start == std::string::npos ? '\0' : payload[start];
    // Just these three openings mean JSON. A bare 63 or true is plain text, so on a hex tag the
    // payload 63 is read as hex digits, but [63] as the number.
    if (first == '{' || first == '[' || first == '"') {
        // The false turns exceptions off: malformed input comes back as a discarded value, tested
        // next.
        nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
        if (parsed.is_discarded()) {
            result.error = "the payload is not valid JSON";
            return result;
        }
        if (parsed.is_object()) {
            if (!parsed.contains("value")) {
                result.error = "a JSON object needs \"value\"";
                return result;
            }
            // Assigning a member to its own parent works because the assignment takes its argument
            // by value, so the member is copied before the object is replaced.
            parsed = parsed["value"];
        }
        if (parsed.is_string()) {
            // A text in JSON says what the plain payload says.
            if (!plain(parsed.get<std::string>())) {
                return result;
            }
        } else {
            // A single value becomes a list of one, so {"value": 5} and [5] take the same path and
            // the same count check.
            const nlohmann::json list = parsed.is_array() ? parsed : nlohmann::json::array({parsed});
            if (!fits(list.size())) {
                return result;
            }
            for (const nlohmann::json& item : list) {
                uint32_t raw = 0;
                if (!parse_json_item(tag, layout, item, raw, result.error)) {
                    return result;
                }
                raws.push_back(raw);
            }
        }
    } else if (!plain(payload)) {
        return result;
    }
    // The reverse of raw_value: 131073 is stored as 1, then 2. With one register per value just
    // the low 16 bits are kept.
    for (uint32_t raw : raws) {
        result.registers.push_back(static_cast<uint16_t>(raw));
        if (layout.registers_per_value == 2) {
            result.registers.push_back(static_cast<uint16_t>(raw >> 16));
        }
    }
    result.ok = true;
    return result;
}

}  // namespace kvgate
