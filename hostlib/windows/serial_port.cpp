#include "hostlib/windows/serial_port.h"

#include "hostlib/windows/last_error.h"

namespace pelkor {

namespace {

struct ParityCode {
    char letter;
    BYTE dcb_value;
};
constexpr ParityCode parity_codes[] = {{'N', NOPARITY}, {'E', EVENPARITY}, {'O', ODDPARITY}};

struct StopBitsCode {
    uint8_t count;
    BYTE dcb_value;
};
constexpr StopBitsCode stop_bits_codes[] = {{1, ONESTOPBIT}, {2, TWOSTOPBITS}};

struct FlushSelector {
    int32_t selector;
    DWORD flags;
};
constexpr FlushSelector flush_selectors[] = {
    {1, PURGE_TXABORT | PURGE_TXCLEAR},  // transmit: drop what has not gone out
    {0, PURGE_RXABORT | PURGE_RXCLEAR},  // receive: drop what has not been read
};

constexpr uint32_t initial_write_timeout_ms = 500;

int32_t last_error_code() {
    return static_cast<int32_t>(GetLastError());
}

// The system's own words for a Win32 error, on one line.
void describe(DWORD code, char* text, DWORD size) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, text, size, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                          text[length - 1] == '.')) {
        text[--length] = '\0';
    }
    if (length == 0) {
        text[0] = '\0';
    }
}

int32_t open_failure(const char* name, DWORD code) {
    char reason[160];
    describe(code, reason, sizeof reason);
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return fail(PELKOR_NOT_FOUND, "no serial port named %s", name);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return fail(PELKOR_PERMISSION, "%s is in use by another program, or access to it is denied",
                        name);
        default:
            return fail(PELKOR_IO_ERROR, "cannot open %s: %s (error %lu)", name, reason,
                        static_cast<unsigned long>(code));
    }
}

}  // namespace

void apply_line(DCB& dcb, const LineSettings& line) {
    dcb.BaudRate = line.baud_rate;
    dcb.ByteSize = line.data_bits;
    for (const ParityCode& code : parity_codes) {
        if (code.letter == line.parity) {
            dcb.Parity = code.dcb_value;
        }
    }
    dcb.fParity = line.parity != 'N';
    for (const StopBitsCode& code : stop_bits_codes) {
        if (code.count == line.stop_bits) {
            dcb.StopBits = code.dcb_value;
        }
    }
    // A plain three-wire line: no handshake, no character replacement, and
    // an error stops nothing; DTR and RTS held on for adapters that need them.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    // SetCommState refuses a DCB whose XON and XOFF characters are equal,
    // handshake or not, and some port drivers report both as 0.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
}

DWORD purge_flags(int32_t selector) {
    for (const FlushSelector& entry : flush_selectors) {
        if (entry.selector == selector) {
            return entry.flags;
        }
    }
    return 0;
}

std::unique_ptr<SerialPort> SerialPort::open(const char* name, const char* path, const LineSettings& line,
                                             int32_t& result) {
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result = open_failure(name, GetLastError());
        return nullptr;
    }
    std::unique_ptr<SerialPort> port(new SerialPort(handle, line));

    // Anything that opens but has no line settings is not a serial port
    // (NUL, a disk, a pipe): refuse it before writing anything to it.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        result = fail(PELKOR_NOT_FOUND, "%s is not a serial port", name);
        return nullptr;
    }
    apply_line(dcb, line);
    if (!SetCommState(handle, &dcb)) {
        const DWORD code = GetLastError();
        if (code == ERROR_INVALID_PARAMETER) {
            result =
                fail(PELKOR_BAD_RATE,
                     "%s does not support %lu baud with %u data bits, parity %c, %u stop bits", name,
                     static_cast<unsigned long>(line.baud_rate), line.data_bits, line.parity, line.stop_bits);
        } else {
            result = fail(PELKOR_IO_ERROR, "cannot set the line settings of %s (error %lu)", name,
                          static_cast<unsigned long>(code));
        }
        return nullptr;
    }
    if (port->set_write_timeout(initial_write_timeout_ms) != 0) {
        result = fail(PELKOR_IO_ERROR, "cannot set the time-outs of %s (error %lu)", name,
                      static_cast<unsigned long>(GetLastError()));
        return nullptr;
    }
    // Start clean: nothing a previous user left in either direction.
    PurgeComm(handle, purge_flags(1) | purge_flags(0));
    result = PELKOR_OK;
    return port;
}

SerialPort::~SerialPort() {
    CloseHandle(handle_);
}

int32_t SerialPort::set_write_timeout(uint32_t timeout_ms) {
    // A zero constant would mean "no limit"; the shortest real bound is 1 ms.
    const DWORD bound = timeout_ms == 0 ? 1 : timeout_ms;
    COMMTIMEOUTS timeouts{};
    // MAXDWORD, MAXDWORD, constant: a read returns at once with what has
    // arrived, else waits up to read_wait_ms for a first byte.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = read_wait_ms;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = bound;
    if (!SetCommTimeouts(handle_, &timeouts)) {
        return last_error_code();
    }
    write_timeout_ms_ = bound;
    return 0;
}

int32_t SerialPort::get_config(CommConfig& config) {
    // Asking the port proves it is still there (a USB adapter may be gone).
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) {
        return last_error_code();
    }
    config = comm_config_from_line(line_);
    return 0;
}

int32_t SerialPort::set_config(const CommConfig& config) {
    const LineSettings line = line_from_comm_config(config);
    const char* fault = nullptr;
    if (check_line(line, fault) != PELKOR_OK) {
        return ERROR_INVALID_PARAMETER;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) {
        return last_error_code();
    }
    apply_line(dcb, line);
    if (!SetCommState(handle_, &dcb)) {
        return last_error_code();
    }
    line_ = line;
    return 0;
}

void SerialPort::send_break() {
    if (SetCommBreak(handle_)) {
        Sleep(break_hold_ms);
        ClearCommBreak(handle_);
    }
}

int32_t SerialPort::write(const void* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) {
    written = 0;
    const DWORD bound = timeout_ms == 0 ? 1 : timeout_ms;
    if (bound != write_timeout_ms_) {
        const int32_t result = set_write_timeout(timeout_ms);
        if (result != 0) {
            return result;
        }
    }
    DWORD sent = 0;
    const BOOL ok = WriteFile(handle_, data, length, &sent, nullptr);
    written = sent;
    if (!ok) {
        return last_error_code();
    }
    // The time-out ran out before everything went: a failed write.
    return sent == length ? 0 : static_cast<int32_t>(ERROR_TIMEOUT);
}

int32_t SerialPort::read(void* data, uint32_t size, uint32_t& received) {
    received = 0;
    DWORD got = 0;
    if (!ReadFile(handle_, data, size, &got, nullptr)) {
        return last_error_code();
    }
    received = got;
    return 0;
}

int32_t SerialPort::flush(int32_t selector) {
    const DWORD flags = purge_flags(selector);
    if (flags == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    return PurgeComm(handle_, flags) ? 0 : last_error_code();
}

}  // namespace pelkor
