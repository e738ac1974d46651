#include "client/trace_decoder.h"

#include <cstdio>
#include <iterator>

namespace kvclient {

namespace {

struct DigitMeaning {
    char digit;
    std::string_view meaning;
};

constexpr DigitMeaning digit_meanings[] = {
    {'0', "device number error"},    {'1', "command error"},   {'2', "other controller error"},
    {'3', "other controller error"}, {'4', "write-protected"}, {'5', "other controller error"},
};

constexpr std::string_view operation_names[] = {"read", "write", "force"};

std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string escape_wire_text(std::string_view text) {
    std::string shown;
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\r') {
            shown += "\\r";
        } else if (ch == '\n') {
            shown += "\\n";
        } else if (ch == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        } else {
            shown += ch;
        }
    }
    return shown;
}

char error_digit(std::string_view reply) {
    if (reply.size() == 4 && reply[0] == 'E' && reply[2] == '\r' && reply[3] == '\n') {
        return reply[1];
    }
    return 0;
}

std::string_view error_digit_meaning(char digit) {
    for (const DigitMeaning& entry : digit_meanings) {
        if (entry.digit == digit) {
            return entry.meaning;
        }
    }
    return "unknown controller error";
}

std::string_view operation_name(uint8_t operation) {
    return operation < std::size(operation_names) ? operation_names[operation] : "operation?";
}

std::string result_name(uint8_t result, std::string_view reply) {
    switch (result) {
        case KV1000_RECEIVE_COMPLETE:
            return "complete";
        case KV1000_RECEIVE_BAD_FRAME:
            return "bad frame";
        case KV1000_RECEIVE_TIMED_OUT:
            return "timed out";
        case KV1000_RECEIVE_ERROR_REPLY_E1E4:
        case KV1000_RECEIVE_ERROR_REPLY_E0:
        case KV1000_RECEIVE_ERROR_REPLY_OTHER: {
            const char digit = error_digit(reply);
            if (digit != 0) {
                return std::string("error E") + digit + " (" + std::string(error_digit_meaning(digit)) + ")";
            }
            return result == KV1000_RECEIVE_ERROR_REPLY_E0     ? "error E0"
                   : result == KV1000_RECEIVE_ERROR_REPLY_E1E4 ? "error E1/E4"
                                                               : "error E2/E3/E5";
        }
        default:
            return "result " + std::to_string(result);
    }
}

std::string shown_reply(const TraceEntry& entry) {
    return entry.result == KV1000_RECEIVE_TIMED_OUT ? std::string("(no reply)")
                                                    : escape_wire_text(entry.reply);
}

std::string format_trace_line(const TraceEntry& entry, uint32_t base_time) {
    // Wrap-safe: the host clock is an unsigned 32-bit millisecond count.
    const uint32_t elapsed = entry.reply_time - base_time;
    char time[24];
    std::snprintf(time, sizeof time, "%8lu ms", static_cast<unsigned long>(elapsed));
    return std::string(time) + "  " + padded(std::string(operation_name(entry.operation)), 5) + "  >> " +
           padded(escape_wire_text(entry.sent), 24) + "  << " + padded(shown_reply(entry), 18) + "  " +
           result_name(entry.result, entry.reply);
}

}  // namespace kvclient
