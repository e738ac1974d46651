/*
 * Translates line settings between the caller's PelkorPortSettings, the CommConfig record and
 * termios. Rates are looked up in SerialRates in both directions, so one outside the table is
 * refused and not approximated. A config has to pass check_config before apply_config gets it.
 */
#include "hostlib/linux/serial_settings.h"

#include <cstdio>

namespace kv::hostlib {
namespace {

const SerialRate* rate_by_baud(uint32_t baud) {
    for (const SerialRate& rate : SerialRates) {
        if (rate.baud == baud) {
            return &rate;
        }
    }
    return nullptr;
}

// A speed_t is a code and not a number of baud, so the way back from termios needs a search of its
// own.
const SerialRate* rate_by_speed(speed_t speed) {
    for (const SerialRate& rate : SerialRates) {
        if (rate.speed == speed) {
            return &rate;
        }
    }
    return nullptr;
}

// apply_config clears these bits together before it sets its own: CSIZE is a field of several
// bits, and adding CS7 to a leftover CS8 would still read as CS8.
constexpr tcflag_t FramingBits = CSIZE | PARENB | PARODD | CSTOPB;

struct DataBits {
    tcflag_t size;
    uint32_t bits;
};
// Lists 5 and 6 bits too, though check_config refuses them, because config_from_termios reports
// whatever size the terminal has.
constexpr DataBits DataBitSizes[] = {{CS5, 5}, {CS6, 6}, {CS7, 7}, {CS8, 8}};

}  // namespace

// The rate is checked first, so a config with a bad rate and a bad framing gives BadRate.
ConfigCheck check_config(const CommConfig& config) {
    if (rate_by_baud(config.baud_rate) == nullptr) {
        return ConfigCheck::BadRate;
    }
    const bool data_bits_ok = config.field0 == 7 || config.field0 == 8;
    const bool parity_ok = config.field1 == 'N' || config.field1 == 'E' || config.field1 == 'O';
    const bool stop_bits_ok = config.field3 == 1 || config.field3 == 2;
    return data_bits_ok && parity_ok && stop_bits_ok ? ConfigCheck::Ok : ConfigCheck::BadFraming;
}

CommConfig config_from_settings(const PelkorPortSettings& settings) {
    CommConfig config{};
    config.field0 = settings.data_bits;
    config.field1 = static_cast<uint8_t>(settings.parity);
    config.baud_rate = settings.baud_rate;
    config.field3 = settings.stop_bits;
    return config;
}

void apply_config(const CommConfig& config, termios& t) {
    const bool parity = config.field1 != 'N';
    // IGNPAR and PARMRK must go as well: the first would drop a byte with a parity error, the
    // second would put marker bytes in front of it. With IGNBRK and BRKINT off too, a received
    // break reads as a 0 byte.
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IGNPAR | INPCK);
    // With parity on, a byte that arrives with a parity error is delivered
    // as 0 instead of passing for good data.
    if (parity) {
        t.c_iflag |= INPCK;
    }
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CMSPAR left on would turn even and odd parity into space and mark parity.
    t.c_cflag &= ~(FramingBits | CRTSCTS | CMSPAR);
    t.c_cflag |= CLOCAL | CREAD | (config.field0 == 7 ? CS7 : CS8);
    if (parity) {
        t.c_cflag |= PARENB;
    }
    if (config.field1 == 'O') {
        t.c_cflag |= PARODD;
    }
    if (config.field3 == 2) {
        t.c_cflag |= CSTOPB;
    }
    // One byte satisfies a read, none blocks it: with O_NONBLOCK an empty
    // line gives EAGAIN, and a read that returns 0 means the line hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Relies on check_config having accepted the rate; for any other the lookup returns null.
    const speed_t speed = rate_by_baud(config.baud_rate)->speed;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
}

// Goes by the output speed alone and leaves config untouched when it returns false. For example,
// B9600 with CS7, PARENB and PARODD gives 7, 'O', 9600 and 1 stop bit.
bool config_from_termios(const termios& t, CommConfig& config) {
    const SerialRate* rate = rate_by_speed(cfgetospeed(&t));
    if (rate == nullptr) {
        return false;
    }
    config = CommConfig{};
    for (const DataBits& size : DataBitSizes) {
        if ((t.c_cflag & CSIZE) == size.size) {
            config.field0 = size.bits;
        }
    }
    // PARODD means something only while PARENB is on, so PARENB is tested first.
    config.field1 = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
    config.baud_rate = rate->baud;
    config.field3 = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return true;
}

FramingText::FramingText(const CommConfig& config) {
    const uint32_t parity = config.field1;
    // Only printable ASCII is shown as a character: a parity of 0 written with %c would end the
    // text early, so it becomes "parity code 0".
    if (parity >= 0x20 && parity < 0x7f) {
        std::snprintf(text, sizeof text, "%u data bits, parity '%c', %u stop bit%s", config.field0,
                      static_cast<char>(parity), config.field3, config.field3 == 1 ? "" : "s");
    } else {
        std::snprintf(text, sizeof text, "%u data bits, parity code %u, %u stop bit%s", config.field0, parity,
                      config.field3, config.field3 == 1 ? "" : "s");
    }
}

bool same_rate(const termios& a, const termios& b) {
    return cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

bool same_framing(const termios& a, const termios& b) {
    return (a.c_cflag & FramingBits) == (b.c_cflag & FramingBits);
}

}  // namespace kv::hostlib
