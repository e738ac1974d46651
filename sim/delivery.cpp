/*
 * Turns a delivery mode written as text into a Delivery and back. parse_delivery cuts the text at
 * its colons, picks the mode by the first part and fills the sizes from the rest, checking each
 * against a table of bounds and defaults. The result is built in a local and copied out only on
 * success, so a refused text leaves the caller's Delivery as it was.
 */
#include "sim/delivery.h"

#include <charconv>
#include <vector>

namespace kv::sim {
namespace {

struct Part {
    const char* name;
    uint32_t low, high;
    uint32_t fallback;
};

constexpr Part FifoParts[] = {{"trigger level", 1, MaxDeliverySize, DefaultFifoTrigger}};
// The rows stand in the order of the parts in the text, and the out array given to values must
// follow it: size first, then latency.
constexpr Part UsbParts[] = {{"packet size", 1, MaxDeliverySize, DefaultUsbPacket},
                             {"latency", 1, MaxUsbLatencyMs, DefaultUsbLatencyMs}};

// Gives at least one part even for an empty text, so parse_delivery may read parts[0] unchecked. A
// trailing colon gives an empty last part: "fifo:" becomes "fifo" and "", which number then
// refuses.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) return parts;
        start = colon + 1;
    }
}

// A part's value: digits only, so that "+5", " 5", "0x10" and "1e3" are
// refused rather than read some other way.
bool number(std::string_view text, const Part& part, uint32_t* value, std::string* error) {
    if (text.empty()) return *error = std::string("empty ") + part.name, false;
    if (text.find_first_not_of("0123456789") != std::string_view::npos)
        return *error = std::string(part.name) + " \"" + std::string(text) + "\" is not a decimal number",
               false;
    uint64_t parsed = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // A number too long for 64 bits makes from_chars report a failure, and so gets the same range
    // message as one that is merely too large.
    if (failure != std::errc() || end != text.data() + text.size() || parsed < part.low ||
        parsed > part.high) {
        *error = std::string(part.name) + " " + std::string(text) + " is out of range (" +
                 std::to_string(part.low) + " to " + std::to_string(part.high) + ")";
        return false;
    }
    *value = static_cast<uint32_t>(parsed);
    return true;
}

template <size_t N>
bool values(const std::vector<std::string_view>& parts, const Part (&fields)[N], uint32_t* out[N],
            std::string_view text, std::string* error) {
    if (parts.size() > N + 1) return *error = "too many parts in \"" + std::string(text) + "\"", false;
    for (size_t i = 0; i < N; ++i) {
        *out[i] = fields[i].fallback;
        // parts[0] is the mode, so field i is in parts[i + 1]. For "usb:32" the size is read as
        // 32, and the latency, with no parts[2], keeps its fallback of 16.
        if (i + 1 < parts.size() && !number(parts[i + 1], fields[i], out[i], error)) return false;
    }
    return true;
}

}  // namespace

bool parse_delivery(std::string_view text, Delivery* delivery, std::string* error) {
    const std::vector<std::string_view> parts = split(text);
    Delivery parsed;
    if (parts[0] == "byte") {
        if (parts.size() > 1) return *error = "\"byte\" takes no sizes", false;
    } else if (parts[0] == "fifo") {
        parsed.kind = DeliveryKind::Fifo;
        uint32_t* out[] = {&parsed.size};
        if (!values(parts, FifoParts, out, text, error)) return false;
    } else if (parts[0] == "usb") {
        parsed.kind = DeliveryKind::Usb;
        uint32_t* out[] = {&parsed.size, &parsed.latency_ms};
        if (!values(parts, UsbParts, out, text, error)) return false;
    } else if (text.empty()) {
        *error = "empty value (byte, fifo:N or usb:SIZE:MS)";
        return false;
    } else {
        *error = "unknown mode \"" + std::string(text) + "\" (byte, fifo:N or usb:SIZE:MS)";
        return false;
    }
    *delivery = parsed;
    return true;
}

std::string delivery_text(const Delivery& delivery) {
    switch (delivery.kind) {
        case DeliveryKind::Byte:
            break;
        case DeliveryKind::Fifo:
            return "fifo:" + std::to_string(delivery.size);
        case DeliveryKind::Usb:
            return "usb:" + std::to_string(delivery.size) + ":" + std::to_string(delivery.latency_ms);
    }
    return "byte";
}

}  // namespace kv::sim
