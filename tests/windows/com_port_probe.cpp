// Drives a serial port through Pelkor.dll's own functions against the line
// peer (pty_peer) on its other end, which answers every line with the rate
// and stop bits it sees on its side:  "<rate> <stop bits> <line>\r\n",
// and takes a few commands that test the line (GAP, TRICKLE, BURST, HANGUP).
//
//   com_port_probe.exe COM5
//
// The line is opened with no parity: a pseudo-terminal carries no parity
// (Linux keeps it at 8 data bits, no parity), and under Wine a port set to
// even parity then refuses every later SetCommState with EINVAL.
//
// Prints one line per check and exits 0 only when every check passed.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

double now_ms() {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The process's own CPU time (user and kernel), in ms.
double cpu_ms() {
    FILETIME created{};
    FILETIME ended{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto ms = [](const FILETIME& time) {
        return static_cast<double>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

// Reads everything up to the peer's CR LF with reads of `size` bytes;
// chunks gets the size of each non-empty read.
std::string read_through_crlf(uint32_t port, uint32_t size, uint32_t limit_ms, std::string* chunks) {
    std::string text;
    std::string buffer(size, '\0');
    const uint32_t start = sc_getTimeStamp();
    while (sc_getTimeStamp() - start <= limit_ms) {
        uint32_t received = 0;
        if (COMM_ReadData(port, &buffer[0], size, &received) != 0) {
            break;
        }
        if (received > 0) {
            text.append(buffer, 0, received);
            if (chunks != nullptr) {
                *chunks += (chunks->empty() ? "" : " ") + std::to_string(received);
            }
        }
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
            break;
        }
    }
    return text;
}

bool send_line(uint32_t port, const std::string& text) {
    const std::string line = text + "\r\n";
    uint32_t written = 0;
    return COMM_WriteData(port, line.data(), static_cast<uint32_t>(line.size()), &written, 500) == 0 &&
           written == line.size();
}

std::string letters(size_t count) {
    std::string text;
    for (size_t index = 0; index < count; ++index) {
        text += static_cast<char>('a' + index % 26);
    }
    return text;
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

// The port's settings as another program left them, set and read directly.
struct OwnSettings {
    DWORD baud_rate;
    BYTE stop_bits;
};

bool set_own_settings(const std::string& device, const OwnSettings& own) {
    HANDLE handle =
        CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool done = GetCommState(handle, &dcb) != 0;
    dcb.BaudRate = own.baud_rate;
    dcb.StopBits = own.stop_bits;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
    done = done && SetCommState(handle, &dcb) != 0;
    CloseHandle(handle);
    return done;
}

bool read_own_settings(const std::string& device, OwnSettings& own) {
    HANDLE handle =
        CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool done = GetCommState(handle, &dcb) != 0;
    own = {dcb.BaudRate, dcb.StopBits};
    CloseHandle(handle);
    return done;
}

// COMM_sendBREAK holds the line for the set length, or by default for two
// character times at the current rate (at least 2 ms): timed here, and on
// the other end as the gap between the line before the break and the one
// after it.
void check_break_lengths(const char* name) {
    struct Case {
        uint32_t rate;
        uint8_t break_ms;
        double hold_ms;  // 8 data bits, no parity, 1 stop bit: 10 bits a character
    };
    constexpr Case cases[] = {{9600, 0, 3}, {600, 0, 34}, {115200, 0, 2}, {9600, 120, 120}};
    for (const Case& item : cases) {
        PelkorPortSettings settings{};
        pelkor_default_settings(&settings);
        settings.parity = 'N';
        settings.break_ms = item.break_ms;
        uint32_t port = 0;
        if (pelkor_open_port(name, &settings, &port) != PELKOR_OK) {
            check(false, "open for the break check", pelkor_last_error());
            return;
        }
        const std::string what = "break at " + std::to_string(item.rate) + " baud, break_ms " +
                                 std::to_string(item.break_ms) + ": held at least " +
                                 std::to_string(static_cast<int>(item.hold_ms)) + " ms";
        set_line(port, item.rate, 1);
        send_line(port, "MARK");
        read_line(port, 2000);
        const double start = now_ms();
        COMM_sendBREAK(port);
        const double held = now_ms() - start;
        send_line(port, "GAP");
        const std::string reply = read_line(port, 2000);
        const std::string prefix = std::to_string(item.rate) + " 1 GAP ";
        const long gap =
            reply.rfind(prefix, 0) == 0 ? std::strtol(reply.c_str() + prefix.size(), nullptr, 10) : -1;
        char detail[160];
        std::snprintf(detail, sizeof detail, "call took %.1f ms, gap on the other end %ld ms", held, gap);
        check(held >= item.hold_ms && held < item.hold_ms + 30 && gap >= static_cast<long>(item.hold_ms) &&
                  gap < static_cast<long>(item.hold_ms) + 150,
              what.c_str(), detail);
        pelkor_close_port(port);
    }
}

// Replies arriving a byte at a time and all at once, through the library's
// read buffer: nothing lost or reordered, a read never waits for more than
// has arrived, and the receive flush empties the buffer too.
void check_read_buffer(uint32_t port) {
    std::string chunks;
    send_line(port, "TRICKLE 20");
    std::string text = read_through_crlf(port, 1, 2000, nullptr);
    text = read_through_crlf(port, 64, 3000, &chunks);
    check(text == letters(20) + "\r\n", "bytes arriving one at a time, read 64 at a time",
          "\"" + text + "\"");
    // 20 ms apart, each read hands out what is there at once.
    size_t largest = 0;
    for (size_t at = 0; at < chunks.size();) {
        const size_t next = chunks.find(' ', at);
        largest = std::max<size_t>(largest, std::stoul(chunks.substr(at, next - at)));
        at = next == std::string::npos ? chunks.size() : next + 1;
    }
    check(largest <= 3, "a read returns what has arrived without waiting for more", "reads of " + chunks);

    send_line(port, "BURST 600");
    const std::string report = read_through_crlf(port, 1, 2000, nullptr);
    sc_sleep(200);  // all of the burst is waiting now
    const double start = now_ms();
    text = read_through_crlf(port, 1, 3000, nullptr);
    const double took = now_ms() - start;
    check(report == "9600 1 BURST 600\r\n" && text == letters(600) + "\r\n",
          "a burst of 602 bytes read one byte per call, in order", std::to_string(text.size()) + " bytes");
    char detail[80];
    std::snprintf(detail, sizeof detail, "%.1f ms for 602 calls", took);
    check(took < 200, "reading a waiting burst byte by byte takes no waits", detail);

    // Twelve bytes waiting, one read of up to 64: all of them at once, with
    // no wait for the other 52 (the median of five tries, against the
    // machine's own hiccups).
    double took_ms[5] = {};
    bool whole = true;
    for (double& each : took_ms) {
        send_line(port, "BURST 10");
        read_through_crlf(port, 1, 2000, nullptr);
        sc_sleep(100);
        char chunk[64] = {};
        uint32_t got = 0;
        const double begin = now_ms();
        COMM_ReadData(port, chunk, sizeof chunk, &got);
        each = now_ms() - begin;
        whole = whole && std::string(chunk, got) == letters(10) + "\r\n";
    }
    std::sort(std::begin(took_ms), std::end(took_ms));
    std::snprintf(detail, sizeof detail, "median %.2f ms, longest %.2f ms", took_ms[2], took_ms[4]);
    check(whole && took_ms[2] < 3.0, "a read of 64 with 12 bytes waiting returns them at once", detail);

    send_line(port, "BURST 200");
    read_through_crlf(port, 1, 2000, nullptr);
    sc_sleep(200);
    char octet = 0;
    uint32_t received = 0;
    COMM_ReadData(port, &octet, 1, &received);  // the rest of what one read took is buffered now
    check(received == 1 && COMM_Flush(port, 0) == 0, "one byte of a burst read, then the receive flush");
    const uint32_t left = bytes_arriving_within(port, 150);
    check(left == 0, "the receive flush drops what the library had buffered",
          std::to_string(left) + " bytes left");
}

// The peer hangs up (as a pulled adapter does) and comes back 1.5 s later on
// a new terminal at the same COM link: reads fail without spinning, the
// condition says hung up, and the port is reopened from within the calls.
void check_hang_up_and_recovery(uint32_t port) {
    // What polling a quiet line costs, to compare the dead line with.
    const double quiet_start = now_ms();
    const double quiet_cpu_start = cpu_ms();
    while (now_ms() - quiet_start < 1200) {
        char octet = 0;
        uint32_t received = 0;
        COMM_ReadData(port, &octet, 1, &received);
    }
    const double quiet_cpu = cpu_ms() - quiet_cpu_start;

    check(send_line(port, "HANGUP 1500"), "asking the peer to hang up");
    const std::string report = read_line(port, 2000);
    check(report == "9600 1 HANGUP 1500\r\n", "the peer's last report before it hangs up", report);

    uint32_t reopened = 99;
    check(pelkor_port_condition(port, &reopened) == PELKOR_OK && reopened == 0,
          "the condition is OK while the device is there");

    const double start = now_ms();
    double steady_start = 0;
    double steady_cpu_start = 0;
    double first_error_ms = -1;
    int32_t first_error = 0;
    std::string first_error_text;
    uint32_t failed_calls = 0;
    uint32_t condition = PELKOR_OK;
    std::string condition_text;
    while (now_ms() - start < 1200) {
        char octet = 0;
        uint32_t received = 0;
        const int32_t result = COMM_ReadData(port, &octet, 1, &received);
        if (result != 0) {
            if (first_error_ms < 0) {
                // From here on: the first failure has its one-off costs
                // (closing the dead handle, the system's error text).
                steady_start = now_ms();
                steady_cpu_start = cpu_ms();
                first_error_ms = now_ms() - start;
                first_error = result;
                first_error_text = pelkor_last_error();
                condition = static_cast<uint32_t>(pelkor_port_condition(port, &reopened));
                condition_text = pelkor_last_error();
                continue;
            }
            ++failed_calls;
        }
    }
    const double wall = now_ms() - steady_start;
    const double cpu = cpu_ms() - steady_cpu_start;
    check(first_error_ms >= 0 && first_error_ms < 500, "COMM_ReadData fails once the line has hung up",
          "error " + std::to_string(first_error) + " after " +
              std::to_string(static_cast<int>(first_error_ms)) + " ms: " + first_error_text);
    check(condition == PELKOR_HUNG_UP && condition_text.find("hung up") != std::string::npos,
          "pelkor_port_condition says hung up, and the last error keeps the cause", condition_text);
    check(
        failed_calls > 0 && wall / failed_calls >= 4.0,
        "a read on the dead line waits as long as an empty poll",
        std::to_string(failed_calls) + " failed reads in " + std::to_string(static_cast<int>(wall)) + " ms");
    // The quiet line is shown beside it for comparison.
    char detail[120];
    std::snprintf(detail, sizeof detail, "%.0f ms CPU in %.0f ms; a quiet line: %.0f ms CPU in 1200 ms", cpu,
                  wall, quiet_cpu);
    check(cpu <= 0.05 * wall, "a hung-up receive costs at most 5 % of a core, as a quiet one", detail);

    // The other calls fail on the dead line as well, and wait as a read does,
    // so that a host repeating a failed request at once does not spin.
    CommConfig config{8, 'N', 9600, 1, 0, 0, 0};
    uint32_t written = 0;
    const double calls_start = now_ms();
    const bool all_failed = COMM_GetConfig(port, &config) != 0 && COMM_SetConfig(port, &config) != 0 &&
                            COMM_WriteData(port, "CR\r", 3, &written, 100) != 0 && written == 0 &&
                            COMM_Flush(port, 0) != 0;
    const double calls_ms = now_ms() - calls_start;
    std::snprintf(detail, sizeof detail, "4 calls in %.1f ms", calls_ms);
    check(all_failed && calls_ms >= 16.0, "every port call on the dead line fails after a wait of a poll",
          detail);

    // The peer is back after 1.5 s; the next attempt is due within 500 ms.
    const double back_start = now_ms();
    bool back = false;
    while (!back && now_ms() - back_start < 3000) {
        char octet = 0;
        uint32_t received = 0;
        back = COMM_ReadData(port, &octet, 1, &received) == 0;
    }
    const int32_t condition_back = pelkor_port_condition(port, &reopened);
    check(back && condition_back == PELKOR_OK && reopened == 1,
          "the port is reopened by its name once the device is back",
          "reopened " + std::to_string(reopened) + " times, after " +
              std::to_string(static_cast<int>(now_ms() - back_start)) + " ms more");
    exchange(port, "BACK AGAIN", "9600 1", "the reopened port has the settings it had");
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "COM5";
    const std::string device = std::string("\\\\.\\") + name;
    // Another program's settings, to be there again after the library closes.
    const OwnSettings own{4800, TWOSTOPBITS};
    check(set_own_settings(device, own), "the port set to 4800 baud, 2 stop bits by another program");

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
    check_read_buffer(port);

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

    check(set_line(port, 19200, 1), "the line at 19200 baud before closing");
    check(pelkor_close_port(port) == PELKOR_OK, "close");
    uint32_t received = 7;
    char octet = 0;
    check(COMM_ReadData(port, &octet, 1, &received) != 0 && received == 0,
          "COMM_ReadData on the closed handle fails");
    check(pelkor_close_port(port) == PELKOR_NO_HANDLE, "a second close is refused");
    uint32_t reopened = 0;
    check(pelkor_port_condition(port, &reopened) == PELKOR_NO_HANDLE, "no condition for a closed handle");
    OwnSettings after{};
    const bool read_back = read_own_settings(device, after);
    check(read_back && after.baud_rate == own.baud_rate && after.stop_bits == own.stop_bits,
          "closing gives the port back its own 4800 baud, 2 stop bits",
          std::to_string(after.baud_rate) + " baud, stop bits code " + std::to_string(after.stop_bits));

    check_break_lengths(name);

    const int32_t reopened_for_hang_up = pelkor_open_port(name, &settings, &port);
    check(reopened_for_hang_up == PELKOR_OK, "open again for the hang-up",
          reopened_for_hang_up == PELKOR_OK ? std::string(name) : pelkor_last_error());
    check_hang_up_and_recovery(port);
    pelkor_close_port(port);

    std::printf("%s\n", failures == 0 ? "com port probe: all checks passed" : "com port probe: FAILED");
    return failures == 0 ? 0 : 1;
}
