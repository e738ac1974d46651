#include "tag_text.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "client/value_format.h"
#include "client/wall_clock.h"

namespace kvgate {

namespace {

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
            return width == 32 ? nlohmann::json(static_cast<int32_t>(raw))
                               : nlohmann::json(static_cast<int16_t>(raw));
        case kvclient::Format::Float: {
            float value;
            std::memcpy(&value, &raw, sizeof value);
            // The shortest text that reads back as the same float, as a
            // JSON number: 3.14159, not the double 3.1415927410125732.
            const std::string text = kvclient::format_value(raw, tag.format.format, width);
            return std::isfinite(value) ? nlohmann::json::parse(text) : nlohmann::json(text);
        }
        case kvclient::Format::Hex:
            return kvclient::format_value(raw, tag.format.format, width);
        default:
            return raw;
    }
}

bool parse_one(const TagConfig& tag, const TagLayout& layout, const std::string& text, uint32_t& raw,
               std::string& error) {
    if (tag.format.bit) {
        if (text == "1" || text == "on" || text == "true") {
            raw = 1;
        } else if (text == "0" || text == "off" || text == "false") {
            raw = 0;
        } else {
            error = "\"" + text + "\" is not a bit (0, 1, on, off, true, false)";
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

}  // namespace

std::string json_text(const std::string& text) {
    return nlohmann::json(text).dump();
}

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
    out["timestamp"] =
        read_unix_ms > 0 ? nlohmann::json(kvclient::iso8601(read_unix_ms)) : nlohmann::json(nullptr);
    return out.dump();
}

SetParse parse_set(const TagConfig& tag, const TagLayout& layout, const std::string& payload) {
    SetParse result;
    std::vector<std::string> texts;
    const size_t start = payload.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && (payload[start] == '{' || payload[start] == '[')) {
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
            parsed = parsed["value"];
        }
        const nlohmann::json list = parsed.is_array() ? parsed : nlohmann::json::array({parsed});
        for (const nlohmann::json& item : list) {
            if (item.is_string()) {
                texts.push_back(item.get<std::string>());
            } else if (item.is_boolean()) {
                texts.push_back(item.get<bool>() ? "1" : "0");
            } else if (item.is_number()) {
                texts.push_back(item.dump());
            } else {
                result.error = "values must be numbers, texts or true/false";
                return result;
            }
        }
    } else {
        std::istringstream words(payload);
        for (std::string word; words >> word;) {
            texts.push_back(word);
        }
    }
    if (texts.size() != layout.values) {
        result.error = "tag " + tag.name + " takes " + std::to_string(layout.values) +
                       " value(s), the payload has " + std::to_string(texts.size());
        return result;
    }
    for (const std::string& text : texts) {
        uint32_t raw = 0;
        if (!parse_one(tag, layout, text, raw, result.error)) {
            return result;
        }
        result.registers.push_back(static_cast<uint16_t>(raw));
        if (layout.registers_per_value == 2) {
            result.registers.push_back(static_cast<uint16_t>(raw >> 16));
        }
    }
    result.ok = true;
    return result;
}

}  // namespace kvgate
