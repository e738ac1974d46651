// Serial line settings: the rates and framings the library offers, and how
// they map onto termios and onto the CommConfig record.
//
// CommConfig carries the whole line setting, so that the driver's "read the
// configuration, change the rate, write it back" keeps the framing:
//   field0 data bits (7 or 8), field1 parity 'N'/'E'/'O', baud_rate,
//   field3 stop bits (1 or 2), field4..6 zero.
#pragma once

#include <termios.h>

#include <cstdint>

#include "vexon/kv1000.h"
#include "vexon/pelkor_host.h"

namespace kv::hostlib {

struct SerialRate {
    uint32_t baud;
    speed_t speed;
};

// The standard termios rates from 300 to 115200 baud; any other rate is
// refused rather than rounded to a neighbour the peer would not expect.
inline constexpr SerialRate SerialRates[] = {
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

enum class ConfigCheck { Ok, BadRate, BadFraming };

ConfigCheck check_config(const CommConfig& config);

CommConfig config_from_settings(const PelkorPortSettings& settings);

// Makes t a raw 8-bit-clean line (no echo, no line editing, no character
// translation, no flow control, receiver on, modem lines ignored) with the
// rate and framing of config, which check_config has accepted.
void apply_config(const CommConfig& config, termios& t);

// The record for what t holds; false when t's rate is not one of SerialRates.
bool config_from_termios(const termios& t, CommConfig& config);

// "8 data bits, parity 'E', 1 stop bit", for error texts.
struct FramingText {
    explicit FramingText(const CommConfig& config);
    char text[64];
};

bool same_rate(const termios& a, const termios& b);
bool same_framing(const termios& a, const termios& b);

}  // namespace kv::hostlib
