/*
 * Looks at the first two letters of a written text and points reply_ at a finished string, which
 * next_byte() then hands out one byte per call until it runs out. A new write drops whatever was
 * left of the reply before.
 */
#include "benches/common/canned_controller.h"

namespace kv::bench {
namespace {

const std::string Opened = "CC\r\n";
const std::string Closed = "CF\r\n";
const std::string Ok = "OK\r\n";

bool starts_with(const uint8_t* data, uint32_t length, const char (&letters)[3]) {
    return length >= 2 && data[0] == letters[0] && data[1] == letters[1];
}

}  // namespace

void CannedController::on_write(const uint8_t* data, uint32_t length, uint32_t /*baud*/,
                                uint64_t /*now_us*/) {
    next_ = 0;
    if (starts_with(data, length, "CR")) {
        reply_ = &Opened;
    } else if (starts_with(data, length, "CQ")) {
        reply_ = &Closed;
    } else if (starts_with(data, length, "RD")) {
        // This is a pointer, not a copy, so set_read_reply() must not be called while the reply is
        // being read out.
        reply_ = &read_reply_;
    } else if (starts_with(data, length, "SP") || starts_with(data, length, "WR") ||
               starts_with(data, length, "WS") || starts_with(data, length, "ST") ||
               starts_with(data, length, "RS")) {
        reply_ = &Ok;
    } else {
        reply_ = nullptr;
        ++unanswered_;
    }
}

std::optional<uint8_t> CannedController::next_byte(uint32_t /*baud*/, uint64_t /*now_us*/) {
    // No write yet, an unknown command and a reply read to its end all give the same result: no
    // byte.
    if (reply_ == nullptr || next_ >= reply_->size()) {
        return std::nullopt;
    }
    return static_cast<uint8_t>((*reply_)[next_++]);
}

}  // namespace kv::bench
