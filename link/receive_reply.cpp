#include "link/receive_reply.h"

#include "driver/host_interface.h"
#include "link/link_state.h"
#include "vexon/kv1000.h"

namespace kv {
namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';
constexpr char ErrorLetter = 'E';

// The result of an error reply "E<digit>\r\n", by its digit.
constexpr uint8_t error_digit_results[] = {
    ErrorReplyE0,     // '0'
    ErrorReplyE1E4,   // '1'
    ErrorReplyOther,  // '2'
    ErrorReplyOther,  // '3'
    ErrorReplyE1E4,   // '4'
    ErrorReplyOther,  // '5'
};

uint8_t error_reply_state(const char* stored, uint32_t count) {
    const char byte = stored[count - 1];
    if (count == 3) {
        return byte == Cr ? Receiving : BadFrame;
    }
    if (count == 4) {
        if (byte != Lf) {
            return BadFrame;
        }
        // Unsigned, so that bytes below '0' fall outside the table too.
        const auto digit = static_cast<uint8_t>(static_cast<uint8_t>(stored[1]) - '0');
        if (digit >= sizeof error_digit_results) {
            return BadFrame;
        }
        return error_digit_results[digit];
    }
    return Receiving;
}

// A frame of two letters and CR LF. Bytes ahead of the first letter are
// noise on the line and are skipped by dropping them (count back to 0).
uint8_t fixed_frame_state(const char* stored, uint32_t& count, char first, char second) {
    const char byte = stored[count - 1];
    switch (count) {
        case 1:
            if (byte != first) {
                count = 0;
            }
            return Receiving;
        case 2:
            return byte == second ? Receiving : BadFrame;
        case 3:
            return byte == Cr ? Receiving : BadFrame;
        case 4:
            return byte == Lf ? Complete : BadFrame;
        default:
            return Receiving;
    }
}

// A data reply is checked only by its length and its closing CR LF; nothing
// is skipped, so a stray byte ahead of it shifts the CR LF and spoils it.
uint8_t data_reply_state(const char* stored, uint32_t count, int32_t expected_length) {
    const auto length = static_cast<int64_t>(expected_length);
    const char byte = stored[count - 1];
    if (static_cast<int64_t>(count) == length - 1) {
        return byte == Cr ? Receiving : BadFrame;
    }
    if (static_cast<int64_t>(count) == length) {
        return byte == Lf ? Complete : BadFrame;
    }
    return Receiving;
}

// The state after the byte just stored; count is the number of stored bytes
// and may be set back by the frame rules. The link state is read afresh for
// every byte.
uint8_t classify_stored_byte(const char* stored, uint32_t& count) {
    if (stored[0] == ErrorLetter) {
        return error_reply_state(stored, count);
    }
    switch (link_state.step) {
        case StepOpen:
            return fixed_frame_state(stored, count, 'C', 'C');
        case StepClose:
            return fixed_frame_state(stored, count, 'C', 'F');
        case StepCommand:
            if (link_state.receiver_mode == ReceiverModeWrite || link_state.speed_change_pending == 1) {
                return fixed_frame_state(stored, count, 'O', 'K');
            }
            return data_reply_state(stored, count, link_state.expected_reply_length);
        default:
            return Receiving;
    }
}

}  // namespace

uint8_t receive_reply(uint32_t port, char* destination, uint16_t* byte_count, uint32_t timeout_ms) {
    const uint32_t start_time = sc_getTimeStamp();
    uint32_t count = 0;
    uint8_t state = Receiving;
    for (;;) {
        // A close notice from another thread ends the receive before the next poll.
        if (communication_is_closed()) {
            return TimedOut;
        }
        uint8_t byte = 0;
        uint32_t received = 0;
        const int32_t read_result = COMM_ReadData(port, &byte, 1, &received);
        if (read_result != 0) {
            link_state.trace.read_error = static_cast<uint8_t>(read_result);
        } else if (received == 1 && state == Receiving) {
            destination[count] = static_cast<char>(byte);
            ++count;
            state = classify_stored_byte(destination, count);
        }
        // Applied after the classification: even a frame that the 1201st byte
        // would complete is refused, and nothing is stored past that byte.
        if (count > ReplyByteLimit) {
            state = BadFrame;
        }
        if (state == Complete) {
            *byte_count = static_cast<uint16_t>(count);
            return Complete;
        }
        // Unsigned subtraction: a wrap of the 32-bit clock changes nothing.
        const uint32_t elapsed = sc_getTimeStamp() - start_time;
        if (elapsed > timeout_ms) {
            if (state == Receiving) {
                return TimedOut;
            }
            // Faults and error replies are reported only once the time-out
            // has run out; whatever came meanwhile has been polled and dropped.
            *byte_count = static_cast<uint16_t>(count);
            return state;
        }
    }
}

}  // namespace kv
