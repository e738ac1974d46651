// The controller's error replies: "E", one digit, CR LF.
#pragma once

#include <string>

namespace kv::sim {

// Our names for the error digits.
enum class ErrorDigit : char {
    DeviceNumber = '0',    // unknown device, number out of range, range past the device's end
    Command = '1',         // unknown or malformed command, bad count or value, outside the bracket
    Other2 = '2',          // other controller error: only injected
    Other3 = '3',          // other controller error: only injected
    WriteProtected = '4',  // write to a read-only device
    Other5 = '5',          // other controller error: only injected
};

// "E" + digit + "\r\n"; any digit character may be given (injection).
std::string error_reply(char digit);
inline std::string error_reply(ErrorDigit digit) {
    return error_reply(static_cast<char>(digit));
}

// Short name of an error digit for logs and documentation.
const char* error_name(char digit);

}  // namespace kv::sim
