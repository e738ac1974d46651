#include "client/connection_check.h"

#include "client/decimal_number.h"
#include "client/line_framing.h"
#include "client/line_timing.h"
#include "client/request_timing.h"

namespace kvclient {

namespace {

void refuse(std::vector<ConnectionNote>& notes, Setting setting, std::string text) {
    if (!text.empty()) {
        notes.push_back(ConnectionNote{setting, false, std::move(text)});
    }
}

}  // namespace

std::string_view SettingNames::operator[](Setting setting) const {
    switch (setting) {
        case Setting::Port:
            return port;
        case Setting::Baud:
            return baud;
        case Setting::Framing:
            return framing;
        case Setting::BreakMs:
            return break_ms;
        case Setting::Timeout:
            return timeout;
        case Setting::Retries:
            return retries;
        case Setting::Delay:
            return delay;
    }
    return std::string_view();
}

std::string rate_refusal(std::string_view written) {
    const DecimalParse parsed = parse_decimal(written, DecimalRange{0, UINT32_MAX, {}});
    if (parsed.ok && is_serial_rate(static_cast<uint32_t>(parsed.value))) {
        return std::string();
    }
    return "\"" + std::string(written) + "\" is not a rate a serial port takes (" + serial_rate_list() + ")";
}

std::string framing_refusal(std::string_view written) {
    return parse_framing(written) ? std::string()
                                  : "\"" + std::string(written) + "\" is not a framing such as 8E1 or 8N1";
}

std::string range_refusal(int64_t value, SettingRange range) {
    if (value >= range.low && value <= range.high) {
        return std::string();
    }
    return std::to_string(value) + " is out of range (" + std::to_string(range.low) + " to " +
           std::to_string(range.high) + ")";
}

std::vector<ConnectionNote> check_connection(const ConnectionOptions& options, const SettingNames& names,
                                             const ExchangeNeed& need) {
    std::vector<ConnectionNote> notes;
    refuse(notes, Setting::Baud, rate_refusal(std::to_string(options.baud)));
    // The built-in simulator has no line: a framing or a break set for it
    // would be a setting that silently does nothing.
    const bool serial = !options.port.empty();
    if (options.framing && !serial) {
        refuse(notes, Setting::Framing,
               "sets the line of a serial device (" + std::string(names.port) +
                   "); the built-in simulator has no line to set");
    }
    if (options.break_ms != 0) {
        refuse(notes, Setting::BreakMs,
               serial ? range_refusal(options.break_ms, break_range)
                      : "sets the break of a serial device (" + std::string(names.port) +
                            "); the built-in simulator keeps its own");
    }
    refuse(notes, Setting::Timeout, range_refusal(options.timeout_ms, timeout_range));
    refuse(notes, Setting::Retries, range_refusal(options.retries, retries_range));
    refuse(notes, Setting::Delay, range_refusal(options.delay_ms, delay_range));
    if (notes.empty() && need.needed_ms != 0) {
        if (std::string warning = short_timeout_warning(options, need.needed_ms, names.timeout, need.whose);
            !warning.empty()) {
            notes.push_back(ConnectionNote{Setting::Timeout, true, std::move(warning)});
        }
    }
    return notes;
}

std::string first_problem(const std::vector<ConnectionNote>& notes, const SettingNames& names) {
    for (const ConnectionNote& note : notes) {
        if (!note.warning) {
            return std::string(names[note.setting]) + ": " + note.text;
        }
    }
    return std::string();
}

}  // namespace kvclient
