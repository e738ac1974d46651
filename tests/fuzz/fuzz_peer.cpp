/*
 * Answers each text written to the virtual line with a reply that the fuzzer's bytes may have
 * altered, paced by the baud rate. on_write runs the line on the controller, picks the reply and
 * then its delay, and next_byte releases one byte a poll as each falls due. The controller keeps
 * its state between texts, so a command has run there even when its reply is garbled or withheld.
 */
#include "tests/fuzz/fuzz_peer.h"

namespace kv::fuzz {

namespace {

// A delay before the reply: mostly a controller's turnaround, sometimes
// long enough to run into the request's time-out.
uint64_t reply_delay_us(FuzzInput& input) {
    // Below 200 the delay is 0 to 1990 us; from 200 up it is 0 to 110000 us, so 205 gives 10000
    // us.
    const uint8_t choice = input.byte();
    if (choice < 200) {
        return choice * 10u;
    }
    return (choice - 200u) * 2000u;
}

}  // namespace

std::string FuzzPeer::choose_reply(const std::string& proper) {
    std::string reply = proper;
    switch (input_.byte() % 8) {
        case 0:
        case 1:
            break;  // the well-behaved answer
        case 2:
            // Its digits changed: values out of range, relay digits above 1.
            for (char& ch : reply) {
                if (ch >= '0' && ch <= '9' && input_.flag()) {
                    ch = static_cast<char>('0' + input_.byte() % 10);
                }
            }
            break;
        case 3: {
            // A few bytes replaced, inserted or dropped.
            const unsigned edits = 1u + input_.byte() % 4u;
            for (unsigned i = 0; i < edits; ++i) {
                // The position may equal the size: an insert then appends, while a replace or
                // erase does nothing. For a 4-byte reply, 9 gives 9 % 5 = 4.
                const size_t at = reply.empty() ? 0 : input_.u16() % (reply.size() + 1);
                const uint8_t value = input_.byte();
                switch (input_.byte() % 3) {
                    case 0:
                        if (at < reply.size()) {
                            reply[at] = static_cast<char>(value);
                        }
                        break;
                    case 1:
                        reply.insert(reply.begin() + static_cast<std::ptrdiff_t>(at),
                                     static_cast<char>(value));
                        break;
                    default:
                        if (at < reply.size()) {
                            reply.erase(at, 1);
                        }
                        break;
                }
            }
            break;
        }
        case 4:
            reply = input_.text(64);
            break;
        case 5:
            reply.clear();  // silence
            break;
        case 6:
            noise_ = input_.text(8);
            break;
        default:
            reply = std::string("E") + static_cast<char>('0' + input_.byte() % 10) + "\r\n";
            break;
    }
    return reply;
}

void FuzzPeer::on_write(const uint8_t* data, uint32_t length, uint32_t /*baud*/, uint64_t now_us) {
    std::string line(reinterpret_cast<const char*>(data), length);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
        line.resize(line.size() - 2);
    }
    // Must come before choose_reply, which may set new noise for this text.
    noise_.clear();
    reply_ = choose_reply(controller_.execute(line).text);
    start_us_ = now_us + reply_delay_us(input_);
    handed_ = 0;
}

uint64_t FuzzPeer::due_us(uint64_t index, uint32_t baud) const {
    return start_us_ + test::VirtualHost::line_time_us(baud, index + 1);
}

std::optional<uint8_t> FuzzPeer::next_byte(uint32_t baud, uint64_t now_us) {
    const bool more = handed_ < reply_.size() || !noise_.empty();
    if (!more || now_us < due_us(handed_, baud)) {
        return std::nullopt;
    }
    const uint64_t index = handed_++;
    if (index < reply_.size()) {
        return static_cast<uint8_t>(reply_[index]);
    }
    // After a 5-byte reply with 3 noise bytes, indexes 5 to 8 give noise bytes 0, 1, 2, 0. The
    // check on `more` rules out empty noise here, so the modulo is defined.
    return static_cast<uint8_t>(noise_[(index - reply_.size()) % noise_.size()]);
}

// handed_ can stay as it is: with both strings empty next_byte gives nothing until on_write resets
// it.
void FuzzPeer::on_break(uint64_t /*now_us*/) {
    controller_.close_bracket();
    reply_.clear();
    noise_.clear();
}

}  // namespace kv::fuzz
