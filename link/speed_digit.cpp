/*
 * Maps a baud rate to its speed digit by searching a table of upper bounds.
 */
#include "link/speed_digit.h"

namespace kv {
namespace {

struct SpeedBand {
    uint32_t up_to;  // inclusive
    char digit;
};

// Keep the bounds ascending, since the first match wins: 19200 gives '1', 19201 gives '2'. The
// last bound catches every remaining rate.
constexpr SpeedBand speed_bands[] = {
    {9600, '0'}, {19200, '1'}, {38400, '2'}, {57600, '3'}, {UINT32_MAX, '4'},
};

}  // namespace

char speed_digit_for(uint32_t baud_rate) {
    for (const SpeedBand& band : speed_bands) {
        if (baud_rate <= band.up_to) {
            return band.digit;
        }
    }
    return speed_bands[sizeof speed_bands / sizeof speed_bands[0] - 1].digit;
}

}  // namespace kv
