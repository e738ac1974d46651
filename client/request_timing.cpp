#include "client/request_timing.h"

#include <algorithm>

#include "client/line_timing.h"

namespace kvclient {

namespace {

// The host library's port call returns once the text is queued, so the
// time-out of a reply runs while its command is still on the line: an
// exchange is the text sent and its reply.
//
// A read command with its line end: "RDS ZF000000 48\r\n" and shorter.
constexpr uint32_t read_command_characters = 24;
// A write command without its values: "WRS MR00100.U 8\r\n" and shorter.
constexpr uint32_t write_command_characters = 24;
// A force command: "ST CTC65535\r\n" and shorter.
constexpr uint32_t force_command_characters = 16;
// "CR\r\n" and "CC\r\n", "SP 4\r\n" and "OK\r\n", "CQ\r\n" and "CF\r\n", "OK\r\n".
constexpr uint32_t bracket_exchange = 10;
constexpr uint32_t short_reply = 4;
constexpr uint32_t values_per_write = 8;

// The reply items a read asks for: single bits for relays, relay words, B
// and contacts (their words read as 16 bits each), else the request's own
// units (words, values, ZD registers).
uint32_t read_items(const ReadPlan& plan, const DeviceInfo& device) {
    if (plan.count == 0) {
        return 1;  // only bits read one by one
    }
    const bool bit_items = device.kind == DeviceKind::RelayBit || device.kind == DeviceKind::RelayWord ||
                           device.kind == DeviceKind::Contact;
    if (bit_items && plan.data_type != data_type_bit) {
        return uint32_t{plan.count} * 16u;
    }
    return plan.count;
}

}  // namespace

uint32_t longest_exchange(const ReadPlan& plan) {
    const DeviceInfo* device = find_device(plan.address.device_code);
    if (device == nullptr) {
        return bracket_exchange;
    }
    const ReadCommandShape& shape = device->read_shape;
    const uint32_t items = std::min<uint32_t>(read_items(plan, *device), shape.items);
    return std::max(bracket_exchange, read_command_characters + items * shape.item_characters + 1);
}

uint32_t longest_exchange(const WritePlan& plan) {
    const uint32_t value_length = plan.data_type == data_type_double_word ? 11 : 6;
    const uint32_t values = std::min<uint32_t>(plan.count, values_per_write);
    return std::max(bracket_exchange, write_command_characters + values * value_length + short_reply);
}

uint32_t longest_exchange(const ForcePlan& plan) {
    // A bit of a DM, EM or FM word is read and written back as the word.
    const DeviceInfo* device = find_device(plan.address.device_code);
    const bool word_bit = device != nullptr && device->kind == DeviceKind::WordBit;
    const uint32_t force = force_command_characters + short_reply;
    return word_bit ? std::max(read_command_characters + 7, write_command_characters + 6 + short_reply)
                    : std::max(bracket_exchange, force);
}

uint32_t needed_timeout(const ConnectionOptions& connection, uint32_t exchange_characters) {
    const uint32_t at_rate = needed_timeout_ms(exchange_characters, connection.baud, connection.framing);
    // Above 9600 the speed change itself runs at 9600, under the same time-out.
    if (connection.baud <= break_rate) {
        return at_rate;
    }
    return std::max(at_rate, needed_timeout_ms(bracket_exchange, break_rate, connection.framing));
}

std::string short_timeout_warning(const ConnectionOptions& connection, uint32_t needed_ms,
                                  std::string_view timeout_name, std::string_view whose) {
    if (connection.timeout_ms >= needed_ms) {
        return std::string();
    }
    return std::string(timeout_name) + " " + std::to_string(connection.timeout_ms) + " ms is shorter than " +
           std::string(whose) + " longest reply needs at " + std::to_string(connection.baud) +
           " baud (about " + std::to_string(needed_ms) +
           " ms): replies will time out, or arrive late and be taken for the next one";
}

std::string timeout_explanation(const ConnectionOptions& connection, uint32_t needed_ms,
                                std::string_view timeout_name) {
    std::string text = "no complete reply within " + std::string(timeout_name) + " " +
                       std::to_string(connection.timeout_ms) +
                       " ms; this request's longest reply needs about " + std::to_string(needed_ms) +
                       " ms at " + std::to_string(connection.baud) + " baud";
    if (connection.baud < break_rate) {
        text += "; below " + std::to_string(break_rate) + " baud the driver talks at " +
                std::to_string(connection.baud) +
                " baud from the start, so the controller's port must be set to " +
                std::to_string(connection.baud) + " baud";
    }
    return text;
}

}  // namespace kvclient
