/*
 * Feeds one reply's bytes in order into a small state machine that stops at its first verdict. An
 * 'E' as the first kept byte selects the error rules whatever frame was expected; otherwise the
 * fixed or the data rules apply. Item texts are checked only once a data frame is complete, so
 * framing is settled before any digit is read.
 */
#include "tests/e2e/reply_check_model.h"

namespace kv::test {
namespace {

constexpr uint8_t Receiving = 1;
constexpr uint8_t Complete = 0;
constexpr uint8_t BadFrame = 2;
constexpr uint8_t TimedOut = 3;
constexpr size_t MostBytes = 1200;

// Any other character makes a correctly framed error reply count as a bad frame.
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

// Every item of a complete data reply against the pattern: items of the
// pattern's length, a blank after each but the last.
bool items_fit(const std::string& reply, const ItemPattern& pattern) {
    const std::string item(pattern.text);
    const size_t stride = item.size() + 1;
    const size_t body = reply.size() - 2;  // without CR LF
    // Three five-digit words with two blanks make a body of 17, and 17 + 1 divides by the stride
    // of 6. An empty body fails here too.
    if ((body + 1) % stride != 0) {
        return false;
    }
    for (size_t start = 0; start < body; start += stride) {
        uint64_t value = 0;
        for (size_t at = 0; at < item.size(); ++at) {
            const char ch = reply[start + at];
            if (item[at] == '#') {
                if (ch < '0' || ch > '9') {
                    return false;
                }
                value = value * 10 + static_cast<uint64_t>(ch - '0');
            } else if (item[at] == ',' && ch != ',') {
                return false;
            }
        }
        // Five digits can spell 99999, so 65536 in a word item gets past the digit test and is
        // refused here.
        if (value > pattern.largest) {
            return false;
        }
        if (start + item.size() < body && reply[start + item.size()] != ' ') {
            return false;
        }
    }
    return true;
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
            // Clearing sets the count back to 0, so the next byte is tried as a first letter
            // again, or as the 'E' of an error reply. A wrong second letter is not skipped: it
            // ends the reply.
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
    if (state == Complete && !frame.fixed && stored[0] != 'E' && frame.items != nullptr &&
        !items_fit(stored, *frame.items)) {
        return BadFrame;
    }
    // No bytes at all, or nothing but skipped noise, also ends here as a time-out.
    return state == Receiving ? TimedOut : state;
}

}  // namespace kv::test
