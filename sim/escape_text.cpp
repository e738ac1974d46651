/*
 * Turns raw bytes into text for a one-line log entry, one byte at a time, with control and
 * non-ASCII bytes made readable.
 */
#include <cstdio>

#include "sim/events.h"

namespace kv::sim {

std::string escape_text(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char ch : bytes) {
        // Where char is signed, 0x80 would be -128 and print as FFFFFF80; as unsigned it is 128
        // and fits two hex digits.
        auto b = static_cast<unsigned char>(ch);
        switch (b) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (b >= 0x20 && b < 0x7F) {
                    out.push_back(ch);
                } else {
                    // Room for the backslash, x, two digits and the terminating NUL.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", b);
                    out += hex;
                }
        }
    }
    return out;
}

}  // namespace kv::sim
