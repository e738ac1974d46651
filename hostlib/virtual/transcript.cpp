/*
 * Turns log entries into the short lines that tests compare. transcript goes through the log in
 * order, render_log_entry chooses the wording by the kind of call, and escape_bytes makes the
 * bytes printable and unambiguous. Nothing here changes the log or the clock.
 */
#include <cstdio>

#include "hostlib/virtual/virtual_host.h"

namespace kv::test {
namespace {

std::string number(int64_t value) {
    return std::to_string(value);
}

}  // namespace

std::string render_log_entry(const LogEntry& entry) {
    // Empty on success, so the cases below can append it without a test of their own.
    const std::string failed = entry.result != 0 ? " failed " + number(entry.result) : std::string();
    switch (entry.call) {
        case Call::GetConfig:
            return entry.result != 0 ? "get_config" + failed : "get_config " + number(entry.rate);
        case Call::SetConfig:
            return "set_config " + number(entry.rate) + failed;
        case Call::Break:
            return "break";
        case Call::Write: {
            std::string text = "write@" + number(entry.rate) + " " + escape_bytes(entry.bytes) + failed;
            // A write of 4 bytes reported as 2 ends in " written 2"; for a failed write the
            // reported count stays in the entry only.
            if (entry.result == 0 && entry.count != entry.bytes.size()) {
                text += " written " + number(entry.count);
            }
            return text;
        }
        case Call::Read:
            return "read " + escape_bytes(entry.bytes);
        case Call::Idle:
            return "idle " + number(entry.count);
        case Call::ReadError:
            return "read_error " + number(entry.result) +
                   (entry.bytes.empty() ? std::string() : " dropped " + escape_bytes(entry.bytes));
        case Call::Lost:
            return "lost " + escape_bytes(entry.bytes);
        case Call::Flush:
            // The selector is stored unsigned; the cast back prints -1 as -1, not 4294967295.
            return "flush " + number(static_cast<int32_t>(entry.count));
        case Call::Sleep:
            return "sleep " + number(entry.count);
        case Call::CloseNotice:
            return "close_notice";
        case Call::Runaway:
            return "runaway";
    }
    return "?";
}

std::string escape_bytes(const std::string& bytes) {
    std::string text;
    for (const char character : bytes) {
        // Where char is signed, 0x80 would otherwise widen to a negative int and format as
        // FFFFFF80.
        const auto byte = static_cast<unsigned char>(character);
        if (byte == '\\') {
            text += "\\\\";
        } else if ((byte >= 0x20 && byte <= 0x7E) || byte == '\r' || byte == '\n') {
            text += character;
        } else {
            // Backslash, x, two digits and the terminating null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    return text;
}

std::vector<std::string> VirtualHost::transcript() const {
    std::vector<std::string> lines;
    lines.reserve(log_.size());
    for (const LogEntry& entry : log_) {
        lines.push_back(render_log_entry(entry));
    }
    return lines;
}

}  // namespace kv::test
