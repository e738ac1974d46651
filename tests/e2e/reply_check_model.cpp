#include "tests/e2e/reply_check_model.h"

namespace kv::test {
namespace {

constexpr uint8_t Receiving = 1;
constexpr uint8_t Complete = 0;
constexpr uint8_t BadFrame = 2;
constexpr uint8_t TimedOut = 3;
constexpr size_t MostBytes = 1200;

uint8_t error_digit_result(char digit) {
    switch (digit) {
        case '0':
            return 7;
        case '1':
        case '4':
            return 6;
        case '2':
        case '3':
        case '5':
            return 63;
        default:
            return BadFrame;
    }
}

}  // namespace

uint8_t judge_reply(const std::string& bytes, const ExpectedFrame& frame) {
    std::string stored;
    uint8_t state = Receiving;
    for (const char byte : bytes) {
        if (state != Receiving) {
            break;  // once judged, the rest is dropped
        }
        stored.push_back(byte);
        const size_t count = stored.size();
        if (stored[0] == 'E') {
            if (count == 3 && byte != '\r') {
                state = BadFrame;
            } else if (count == 4) {
                state = byte != '\n' ? BadFrame : error_digit_result(stored[1]);
            }
        } else if (frame.fixed) {
            if (count == 1 && byte != frame.first) {
                stored.clear();  // noise ahead of the frame
            } else if (count == 2 && byte != frame.second) {
                state = BadFrame;
            } else if (count == 3 && byte != '\r') {
                state = BadFrame;
            } else if (count == 4) {
                state = byte != '\n' ? BadFrame : Complete;
            }
        } else {
            if (count + 1 == frame.length && byte != '\r') {
                state = BadFrame;
            } else if (count == frame.length) {
                state = byte != '\n' ? BadFrame : Complete;
            }
        }
        // Also over a byte that would have completed the frame.
        if (stored.size() > MostBytes) {
            state = BadFrame;
        }
    }
    return state == Receiving ? TimedOut : state;
}

}  // namespace kv::test
