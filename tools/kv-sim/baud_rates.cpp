/*
 * Translates between termios speed constants and plain bit rates by searching one shared table, so
 * both directions agree. A speed or rate with no row in it counts as unknown.
 */
#include "baud_rates.h"

namespace kv::kvsim {
namespace {

struct Rate {
    speed_t speed;
    uint32_t baud;
};

constexpr Rate rates[] = {
    {B50, 50},     {B75, 75},       {B110, 110},     {B134, 134},     {B150, 150},       {B200, 200},
    {B300, 300},   {B600, 600},     {B1200, 1200},   {B1800, 1800},   {B2400, 2400},     {B4800, 4800},
    {B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

}  // namespace

uint32_t baud_of_speed(speed_t speed) {
    for (const Rate& r : rates)
        if (r.speed == speed) return r.baud;
    return 0;
}

// On false, *speed keeps its old value.
bool speed_of_baud(uint32_t baud, speed_t* speed) {
    for (const Rate& r : rates)
        if (r.baud == baud) {
            *speed = r.speed;
            return true;
        }
    return false;
}

}  // namespace kv::kvsim
