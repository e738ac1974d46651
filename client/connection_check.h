// The checks of a connection's settings that a program makes before it
// opens a line: standard rates, the settings that only a serial device
// has, the ranges of the request record's fields, and a time-out too short
// for the longest reply the program will ask for. One set of checks and
// one set of words, so that kvhost's options and kvgate's [line] table
// refuse the same settings the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/session.h"

namespace kvclient {

enum class Setting : uint8_t { Port, Baud, Framing, BreakMs, Timeout, Retries, Delay };

// How a program names the settings in its messages: kvhost by its options
// ("--baud"), kvgate by the keys of its file ("line.baud").
struct SettingNames {
    std::string_view port;
    std::string_view baud;
    std::string_view framing;
    std::string_view break_ms;
    std::string_view timeout;
    std::string_view retries;
    std::string_view delay;
    std::string_view operator[](Setting setting) const;
};

// The ranges the request record and the port settings hold.
struct SettingRange {
    int64_t low;
    int64_t high;
};
constexpr SettingRange timeout_range{1, 65535};  // IoRequest.timeout_ms
constexpr SettingRange retries_range{0, 255};
constexpr SettingRange delay_range{0, 255};
constexpr SettingRange break_range{1, 255};  // PelkorPortSettings.break_ms; 0: the default

struct ConnectionNote {
    Setting setting;
    bool warning = false;  // the line may open; else the settings are refused
    // A problem says what is wrong after the setting's name and a colon
    // ("--baud: \"12345\" is not a rate ..."); a warning is a whole sentence.
    std::string text;
};

// What the program's longest exchange needs, for the time-out warning:
// `needed_ms` 0 when not known; `whose` names the exchanges ("this request's").
struct ExchangeNeed {
    uint32_t needed_ms = 0;
    std::string_view whose = "this request's";
};

// Every problem with `options`, then the warnings; empty when all is well.
std::vector<ConnectionNote> check_connection(const ConnectionOptions& options, const SettingNames& names,
                                             const ExchangeNeed& need = {});

// The first note that refuses the settings, as "NAME: TEXT", or an empty text.
std::string first_problem(const std::vector<ConnectionNote>& notes, const SettingNames& names);

// The checks of single values, for the program that reads them as text:
// empty when the value is good.
std::string rate_refusal(std::string_view written);  // not one of the standard rates
std::string framing_refusal(std::string_view written);
std::string range_refusal(int64_t value, SettingRange range);  // "70000 is out of range (1 to 65535)"

}  // namespace kvclient
