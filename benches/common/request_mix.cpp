/*
 * Holds the table of requests the benchmarks time, builds the reply text a read gets, and runs an
 * entry through the driver. A benchmark takes an entry by index or by name, hands
 * canned_read_reply's text to the controller on the line, and builds a PreparedRequest from the
 * same entry, so request and reply agree on the item count. PreparedRequest keeps a reference to
 * its entry, which must outlive it.
 */
#include "benches/common/request_mix.h"

#include "devices/data_type.h"
#include "devices/device_code.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::bench {
namespace {

constexpr uint8_t type(DataType data_type) {
    return value_of(data_type);
}

constexpr const char* Word = "01234";
// 23 characters, so 24 with the separator that follows each item.
constexpr const char* Timer = "1,0000012345,0000054321";  // state, current value, set value
constexpr const char* Bit = "1";

}  // namespace

// The count is in units of the data type, while reply_items counts the texts in the reply, so the
// two can differ: 4 words of relays come back as 64 items. A null reply_item needs reply_items 0.
const MixRequest request_mix[] = {
    {"read_dm_1_word", Operation::Read, code_of(DeviceCode::Dm), 100, 0, type(DataType::Word), 1, Word, 1},
    {"read_dm_48_words", Operation::Read, code_of(DeviceCode::Dm), 100, 0, type(DataType::Word), 48, Word,
     48},
    // The longest data reply of one command: 48 x 24 + 1 bytes.
    {"read_t_48_timers", Operation::Read, code_of(DeviceCode::T), 0, 0, type(DataType::DoubleWord), 48, Timer,
     48},
    // Four words of relay bits: 64 items in one command, packed 8 to a byte.
    {"read_r_64_bits", Operation::Read, code_of(DeviceCode::R), 10, 0, type(DataType::Word), 4, Bit, 64},
    {"write_dm_8_words", Operation::Write, code_of(DeviceCode::Dm), 200, 0, type(DataType::Word), 8, nullptr,
     0},
    {"force_mr_bit", Operation::Force, code_of(DeviceCode::Mr), 5, 3, type(DataType::Bit), 1, nullptr, 0},
    // Read the word, change the bit, write the word back.
    {"force_dm_bit", Operation::Force, code_of(DeviceCode::DmBit), 300, 4, type(DataType::Bit), 1, Word, 1},
};
const size_t request_mix_size = sizeof request_mix / sizeof request_mix[0];

const MixRequest* find_request(const std::string& name) {
    for (size_t index = 0; index < request_mix_size; ++index) {
        if (name == request_mix[index].name) {
            return &request_mix[index];
        }
    }
    return nullptr;
}

// Each item is followed by a space, the last one by CR LF, so 48 words of 5 digits make 48 x 6 + 1
// = 289 bytes. With no items the text is empty and the null reply_item is not touched.
std::string canned_read_reply(const MixRequest& entry) {
    std::string reply;
    for (uint16_t item = 0; item < entry.reply_items; ++item) {
        reply += entry.reply_item;
        reply += item + 1 < entry.reply_items ? " " : "\r\n";
    }
    return reply;
}

PreparedRequest::PreparedRequest(const MixRequest& entry, uint16_t timeout_ms, uint8_t retry_limit)
    : entry_(entry) {
    io_arg_.device_code = entry.device_code;
    kv1000_set_io_arg_address(&io_arg_, entry.address);
    io_arg_.bit = entry.bit;
    request_.io_arg = &io_arg_;
    request_.data_type = entry.data_type;
    request_.count = entry.count;
    request_.data = data_;
    request_.timeout_ms = timeout_ms;
    request_.retry_limit = retry_limit;
    if (entry.operation == Operation::Force) {
        data_[0] = 1;
    } else if (entry.operation == Operation::Write) {
        // The product wraps at 256: 11, 48, 85 and so on, with 14 (270 - 256) at index 7. As 37 is
        // odd, 256 bytes pass before the pattern repeats.
        for (size_t index = 0; index < DataBytes; ++index) {
            data_[index] = static_cast<uint8_t>(index * 37 + 11);
        }
    }
}

int32_t PreparedRequest::run(uint32_t port) {
    switch (entry_.operation) {
        case Operation::Read:
            return read_command(port, &request_, &status_);
        case Operation::Write:
            return write_command(port, &request_, &status_);
        case Operation::Force:
            return force_command(port, &request_, &status_);
    }
    return 0;
}

}  // namespace kv::bench
