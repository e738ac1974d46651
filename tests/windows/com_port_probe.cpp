// Drives a serial port through Pelkor.dll's own functions against the line
// peer (pty_peer) on its other end, which answers every line with the rate
// and stop bits it sees on its side:  "<rate> <stop bits> <line>\r\n".
//
//   com_port_probe.exe COM5
//
// The line is opened with no parity: a pseudo-terminal carries no parity
// (Linux keeps it at 8 data bits, no parity), and under Wine a port set to
// even parity then refuses every later SetCommState with EINVAL.
//
// Prints one line per check and exits 0 only when every check passed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vexon/kv1000.h"
#include "vexon/pelkor_host.h"

namespace {

int failures = 0;

void check(bool passed, const char* what, const std::string& detail = {}) {
    std::printf("%s: %s%s%s\n", passed ? "ok" : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stdout);
    if (!passed) {
        ++failures;
    }
}

// Reads one line (through its LF) byte by byte, as the driver's receiver
// does, within limit_ms.
std::string read_line(uint32_t port, uint32_t limit_ms) {
    std::string line;
    const uint32_t start = sc_getTimeStamp();
    while (sc_getTimeStamp() - start <= limit_ms) {
        char octet = 0;
        uint32_t received = 0;
        if (COMM_ReadData(port, &octet, 1, &received) != 0) {
            break;
        }
        if (received == 1) {
            line += octet;
            if (octet == '\n') {
                break;
            }
        }
    }
    return line;
}

uint32_t bytes_arriving_within(uint32_t port, uint32_t limit_ms) {
    uint32_t count = 0;
    const uint32_t start = sc_getTimeStamp();
    while (sc_getTimeStamp() - start <= limit_ms) {
        char octet = 0;
        uint32_t received = 0;
        if (COMM_ReadData(port, &octet, 1, &received) == 0) {
            count += received;
        }
    }
    return count;
}

// Sends text and a CR LF, and expects the peer's report of it.
void exchange(uint32_t port, const std::string& text, const std::string& expected_report, const char* what) {
    const std::string line = text + "\r\n";
    uint32_t written = 0;
    const int32_t result =
        COMM_WriteData(port, line.data(), static_cast<uint32_t>(line.size()), &written, 500);
    if (result != 0 || written != line.size()) {
        check(false, what,
              "write result " + std::to_string(result) + ", " + std::to_string(written) + " of " +
                  std::to_string(line.size()) + " bytes");
        return;
    }
    const std::string reply = read_line(port, 2000);
    const std::string expected = expected_report + " " + text + "\r\n";
    check(reply == expected, what, reply == expected ? expected_report : "got \"" + reply + "\"");
}

bool set_line(uint32_t port, uint32_t rate, uint32_t stop_bits) {
    CommConfig config{};
    if (COMM_GetConfig(port, &config) != 0) {
        return false;
    }
    config.baud_rate = rate;
    config.field3 = stop_bits;
    return COMM_SetConfig(port, &config) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "COM5";
    PelkorPortSettings settings{};
    pelkor_default_settings(&settings);
    settings.parity = 'N';
    uint32_t port = 0;
    const int32_t opened = pelkor_open_port(name, &settings, &port);
    check(opened == PELKOR_OK, "open at 9600 baud, 8 data bits, no parity, 1 stop bit",
          opened == PELKOR_OK ? std::string(name) : pelkor_last_error());
    if (opened != PELKOR_OK) {
        return 1;
    }

    CommConfig config{};
    const int32_t got = COMM_GetConfig(port, &config);
    check(got == 0 && config.field0 == 8 && config.field1 == 'N' && config.baud_rate == 9600 &&
              config.field3 == 1 && config.field4 == 0 && config.field5 == 0 && config.field6 == 0,
          "COMM_GetConfig reports the settings opened with",
          std::to_string(config.field0) + " " + static_cast<char>(config.field1) + " " +
              std::to_string(config.baud_rate) + " " + std::to_string(config.field3));

    exchange(port, "HELLO", "9600 1", "line at 9600 baud seen at 9600 on the other end");
    check(set_line(port, 19200, 1), "COMM_SetConfig to 19200 baud");
    exchange(port, "FASTER", "19200 1", "line after the change seen at 19200");
    check(set_line(port, 38400, 2), "COMM_SetConfig to 38400 baud, 2 stop bits");
    exchange(port, "STOP BITS", "38400 2", "line seen at 38400 with 2 stop bits");
    check(set_line(port, 600, 2), "COMM_SetConfig to 600 baud (the break rate)");
    exchange(port, "SLOW", "600 2", "line seen at 600");

    CommConfig refused = config;
    refused.field0 = 9;
    check(COMM_SetConfig(port, &refused) != 0, "COMM_SetConfig refuses 9 data bits");
    check(COMM_GetConfig(port, &config) == 0 && config.baud_rate == 600 && config.field0 == 8,
          "a refused configuration changes nothing");
    check(set_line(port, 9600, 1), "back to 9600 baud, 1 stop bit");

    const uint32_t break_start = sc_getTimeStamp();
    COMM_sendBREAK(port);
    const uint32_t break_ms = sc_getTimeStamp() - break_start;
    check(break_ms >= 230 && break_ms <= 600, "COMM_sendBREAK holds the break about 250 ms",
          std::to_string(break_ms) + " ms");

    // Polling an idle line: each call waits a few ms for a byte, no spinning.
    uint32_t polls = 0;
    const uint32_t poll_start = sc_getTimeStamp();
    while (sc_getTimeStamp() - poll_start < 200) {
        char octet = 0;
        uint32_t received = 1;
        COMM_ReadData(port, &octet, 1, &received);
        ++polls;
    }
    check(polls >= 5 && polls <= 200, "an idle COMM_ReadData waits briefly for a byte",
          std::to_string(polls) + " calls in 200 ms");

    uint32_t written = 0;
    COMM_WriteData(port, "DISCARD\r\n", 9, &written, 500);
    sc_sleep(300);  // the peer's report is waiting unread now
    check(COMM_Flush(port, 0) == 0, "COMM_Flush selector 0 (receive)");
    const uint32_t left = bytes_arriving_within(port, 150);
    check(left == 0, "the unread report is gone after the receive flush",
          std::to_string(left) + " bytes left");
    check(COMM_Flush(port, 1) == 0, "COMM_Flush selector 1 (transmit)");
    check(COMM_Flush(port, 7) != 0, "COMM_Flush refuses an unknown selector");
    exchange(port, "AFTER FLUSH", "9600 1", "the line works after the flushes");

    std::string block;
    for (int index = 0; index < 1100; ++index) {
        block += static_cast<char>('!' + index % 90);
    }
    exchange(port, block, "9600 1", "1100 characters each way, read one byte per call, none lost");

    uint32_t second = 0;
    const int32_t again = pelkor_open_port(name, &settings, &second);
    std::printf("note: a second open of %s while open gives %d (%s)\n", name, static_cast<int>(again),
                again == PELKOR_OK ? "Wine does not keep serial ports exclusive" : pelkor_last_error());
    if (again == PELKOR_OK) {
        pelkor_close_port(second);
    }

    check(pelkor_close_port(port) == PELKOR_OK, "close");
    uint32_t received = 7;
    char octet = 0;
    check(COMM_ReadData(port, &octet, 1, &received) != 0 && received == 0,
          "COMM_ReadData on the closed handle fails");
    check(pelkor_close_port(port) == PELKOR_NO_HANDLE, "a second close is refused");

    std::printf("%s\n", failures == 0 ? "com port probe: all checks passed" : "com port probe: FAILED");
    return failures == 0 ? 0 : 1;
}
