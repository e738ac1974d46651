#include "hostlib/windows/serial_port.h"

#include <cstdio>

#include "hostlib/windows/break_length.h"
#include "hostlib/windows/last_error.h"
#include "vexon/pelkor_host.h"

namespace pelkor {

namespace {

struct ParityCode {
    char letter;
    BYTE dcb_value;
    const char* name;
};
constexpr ParityCode parity_codes[] = {
    {'N', NOPARITY, "no parity"}, {'E', EVENPARITY, "even parity"}, {'O', ODDPARITY, "odd parity"}};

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

const char* parity_name(char letter) {
    for (const ParityCode& code : parity_codes) {
        if (code.letter == letter) {
            return code.name;
        }
    }
    return "unknown parity";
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
        std::snprintf(text, size, "system error");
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
            // Worded as libPelkor.so words it, the port last, so that a host
            // that names the port itself can leave it out here.
            return fail(PELKOR_NOT_FOUND, "no such serial port: %s", name);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return fail(PELKOR_PERMISSION,
                        "serial port in use by another program, or access to it denied: %s", name);
        default:
            return fail(PELKOR_IO_ERROR, "cannot open %s: %s (error %lu)", name, reason,
                        static_cast<unsigned long>(code));
    }
}

// Opens a port for this process alone; the first open and every reopen
// take it the same way.
HANDLE open_device(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Waits at least milliseconds (Sleep alone may end up to a tick early).
void hold_for(uint32_t milliseconds) {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&start)) {
        Sleep(milliseconds + 1);
        return;
    }
    const LONGLONG ticks = frequency.QuadPart * milliseconds / 1000;
    for (;;) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        const LONGLONG elapsed = now.QuadPart - start.QuadPart;
        if (elapsed >= ticks) {
            return;
        }
        const LONGLONG left_ms = (ticks - elapsed) * 1000 / frequency.QuadPart;
        Sleep(left_ms > 0 ? static_cast<DWORD>(left_ms) : 0);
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
    // A plain three-wire line: no handshake, and an error stops nothing; DTR
    // and RTS held on for adapters that need them. With parity on, a byte
    // that arrives with a parity error is replaced by a NUL, as the Linux
    // library has it (INPCK), so that it fails the driver's frame check
    // instead of passing for good data; without the replacement Windows
    // hands the damaged byte over and only flags the error.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = dcb.fParity;
    dcb.ErrorChar = 0;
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
                                             uint8_t break_ms, int32_t& result) {
    HANDLE handle = open_device(path);
    if (handle == INVALID_HANDLE_VALUE) {
        result = open_failure(name, GetLastError());
        return nullptr;
    }
    std::unique_ptr<SerialPort> port(new SerialPort(handle, name, path, line, break_ms));
    result = port->take_over("open");
    if (result != PELKOR_OK) {
        return nullptr;
    }
    return port;
}

int32_t SerialPort::take_over(const char* verb) {
    // Anything that opens but has no line settings is not a serial port
    // (NUL, a disk, a pipe): refuse it before writing anything to it.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) {
        give_back();
        return fail(PELKOR_NOT_FOUND, "not a serial port: %s", name_.c_str());
    }
    own_dcb_ = dcb;
    own_dcb_taken_ = true;
    own_timeouts_ = COMMTIMEOUTS{};
    own_timeouts_taken_ = GetCommTimeouts(handle_, &own_timeouts_) != 0;
    apply_line(dcb, line_);
    if (!SetCommState(handle_, &dcb)) {
        const DWORD code = GetLastError();
        char reason[160];
        describe(code, reason, sizeof reason);
        give_back();
        if (code == ERROR_INVALID_PARAMETER) {
            return fail(PELKOR_BAD_RATE,
                        "cannot %s %s: it does not take %lu baud, %u data bits, %s, %u stop bit%s: %s (error "
                        "%lu)",
                        verb, name_.c_str(), static_cast<unsigned long>(line_.baud_rate), line_.data_bits,
                        parity_name(line_.parity), line_.stop_bits, line_.stop_bits == 1 ? "" : "s", reason,
                        static_cast<unsigned long>(code));
        }
        return fail(PELKOR_IO_ERROR, "cannot %s %s: setting its line failed: %s (error %lu)", verb,
                    name_.c_str(), reason, static_cast<unsigned long>(code));
    }
    if (set_timeouts(initial_write_timeout_ms) != 0) {
        const DWORD code = GetLastError();
        give_back();
        return fail(PELKOR_IO_ERROR, "cannot %s %s: setting its time-outs failed (error %lu)", verb,
                    name_.c_str(), static_cast<unsigned long>(code));
    }
    // Start clean: nothing a previous user left in either direction.
    PurgeComm(handle_, purge_flags(1) | purge_flags(0));
    buffer_.clear();
    return PELKOR_OK;
}

void SerialPort::give_back() {
    if (handle_ == INVALID_HANDLE_VALUE) {
        return;
    }
    if (own_dcb_taken_) {
        SetCommState(handle_, &own_dcb_);
    }
    if (own_timeouts_taken_) {
        SetCommTimeouts(handle_, &own_timeouts_);
    }
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    own_dcb_taken_ = false;
    own_timeouts_taken_ = false;
}

SerialPort::~SerialPort() {
    close();
}

void SerialPort::close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) {
        give_back();
        closed_ = true;
    }
}

int32_t SerialPort::set_timeouts(uint32_t write_timeout_ms) {
    // A zero constant would mean "no limit"; the shortest real bound is 1 ms.
    const DWORD bound = write_timeout_ms == 0 ? 1 : write_timeout_ms;
    COMMTIMEOUTS timeouts{};
    // MAXDWORD, MAXDWORD, constant: a read returns at once with what has
    // arrived, else waits up to read_wait_ms for a first byte.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = read_wait_ms;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = bound;
    if (!SetCommTimeouts(handle_, &timeouts)) {
        return static_cast<int32_t>(GetLastError());
    }
    write_timeout_ms_ = bound;
    return 0;
}

int32_t SerialPort::hang_up(DWORD code, const char* call) {
    char reason[120];
    describe(code, reason, sizeof reason);
    std::snprintf(hang_up_text_, sizeof hang_up_text_,
                  "%s: the port hung up (the device has gone): %s failed: %s (error %lu)", name_.c_str(),
                  call, reason, static_cast<unsigned long>(code));
    hang_up_code_ = code;
    // The dead handle can do nothing more; without it a device that comes
    // back can be opened again.
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    own_dcb_taken_ = false;
    own_timeouts_taken_ = false;
    buffer_.clear();
    pacer_.reset();
    // The first attempt is due at the next call, not at once: the device
    // has only just gone.
    pacer_.due(GetTickCount());
    hung_up_ = true;
    fail(PELKOR_HUNG_UP, "%s", hang_up_text_);
    return static_cast<int32_t>(code);
}

int32_t SerialPort::usable() {
    if (closed_) {
        return fail(ERROR_INVALID_HANDLE, "%s is closed", name_.c_str());
    }
    if (!hung_up_) {
        return 0;
    }
    if (pacer_.due(GetTickCount())) {
        HANDLE handle = open_device(path_.c_str());
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            if (take_over("reopen") == PELKOR_OK) {
                hung_up_ = false;
                ++reopened_;
                return 0;
            }
            // take_over has closed it again; the hang-up stands.
        }
    }
    // Every call on a dead line costs what a read on a quiet one does: a
    // host that repeats a failing request at once must not spin either.
    Sleep(read_wait_ms);
    fail(PELKOR_HUNG_UP, "%s", hang_up_text_);
    return static_cast<int32_t>(hang_up_code_);
}

int32_t SerialPort::call_failed(DWORD code, const char* what) {
    char reason[120];
    describe(code, reason, sizeof reason);
    return fail(static_cast<int32_t>(code), "%s: %s failed: %s (error %lu)", name_.c_str(), what, reason,
                static_cast<unsigned long>(code));
}

int32_t SerialPort::condition(uint32_t& reopened) {
    const std::lock_guard<std::mutex> lock(mutex_);
    reopened = reopened_;
    if (hung_up_) {
        return fail(PELKOR_HUNG_UP, "%s", hang_up_text_);
    }
    return PELKOR_OK;
}

int32_t SerialPort::get_config(CommConfig& config) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const int32_t unusable = usable()) {
        return unusable;
    }
    // Asking the port proves it is still there (a USB adapter may be gone).
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) {
        const DWORD code = GetLastError();
        return is_hang_up_error(code) ? hang_up(code, "GetCommState")
                                      : call_failed(code, "reading the line settings");
    }
    config = comm_config_from_line(line_);
    return 0;
}

int32_t SerialPort::set_config(const CommConfig& config) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const LineSettings line = line_from_comm_config(config);
    const char* fault = nullptr;
    if (check_line(line, fault) != PELKOR_OK) {
        return fail(ERROR_INVALID_PARAMETER, "%s: refused line settings: %s", name_.c_str(), fault);
    }
    if (const int32_t unusable = usable()) {
        return unusable;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) {
        const DWORD code = GetLastError();
        return is_hang_up_error(code) ? hang_up(code, "GetCommState")
                                      : call_failed(code, "reading the line settings");
    }
    apply_line(dcb, line);
    if (!SetCommState(handle_, &dcb)) {
        const DWORD code = GetLastError();
        char what[120];
        std::snprintf(what, sizeof what, "setting %lu baud, %u data bits, %s, %u stop bit%s",
                      static_cast<unsigned long>(line.baud_rate), line.data_bits, parity_name(line.parity),
                      line.stop_bits, line.stop_bits == 1 ? "" : "s");
        return call_failed(code, what);
    }
    line_ = line;
    return 0;
}

void SerialPort::send_break() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (usable() != 0) {
        return;
    }
    if (SetCommBreak(handle_)) {
        hold_for(break_hold_ms(line_, break_ms_));
        ClearCommBreak(handle_);
    } else {
        const DWORD code = GetLastError();
        if (is_hang_up_error(code)) {
            hang_up(code, "SetCommBreak");
        } else {
            call_failed(code, "SetCommBreak");
        }
    }
}

int32_t SerialPort::write(const void* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) {
    const std::lock_guard<std::mutex> lock(mutex_);
    written = 0;
    if (const int32_t unusable = usable()) {
        return unusable;
    }
    const DWORD bound = timeout_ms == 0 ? 1 : timeout_ms;
    if (bound != write_timeout_ms_) {
        const int32_t result = set_timeouts(timeout_ms);
        if (result != 0) {
            return is_hang_up_error(static_cast<DWORD>(result))
                       ? hang_up(static_cast<DWORD>(result), "SetCommTimeouts")
                       : call_failed(static_cast<DWORD>(result), "setting the write time-out");
        }
    }
    DWORD sent = 0;
    const BOOL ok = WriteFile(handle_, data, length, &sent, nullptr);
    written = sent;
    if (!ok) {
        const DWORD code = GetLastError();
        return is_hang_up_error(code) ? hang_up(code, "WriteFile") : call_failed(code, "WriteFile");
    }
    if (sent != length) {
        // The time-out ran out before everything went: a failed write.
        return fail(ERROR_TIMEOUT, "%s: %lu of %lu bytes went out within %lu ms", name_.c_str(),
                    static_cast<unsigned long>(sent), static_cast<unsigned long>(length),
                    static_cast<unsigned long>(bound));
    }
    return 0;
}

int32_t SerialPort::read(void* data, uint32_t size, uint32_t& received) {
    const std::lock_guard<std::mutex> lock(mutex_);
    received = 0;
    if (size == 0) {
        return 0;
    }
    if (!buffer_.empty()) {
        received = buffer_.take(data, size);
        return 0;
    }
    if (const int32_t unusable = usable()) {
        // It has waited as an empty poll would: the driver polls a dead
        // line until its time-out, and must not spin meanwhile.
        return unusable;
    }
    // How much has arrived. Asking also finds a removed device, whose reads
    // may succeed with nothing.
    DWORD errors = 0;
    COMSTAT status{};
    DWORD waiting = 0;
    if (ClearCommError(handle_, &errors, &status)) {
        waiting = status.cbInQue;
    } else if (const DWORD code = GetLastError(); is_hang_up_error(code)) {
        const int32_t cause = hang_up(code, "ClearCommError");
        Sleep(read_wait_ms);
        return cause;
    }
    // Never more than has arrived: the port's time-outs return at once when
    // bytes are waiting, but some ports (Wine's) wait out the time-out when
    // fewer bytes are there than asked for. With nothing there, one byte:
    // the read returns as it arrives, or after read_wait_ms.
    uint32_t wanted = waiting == 0 ? 1 : waiting;
    const bool direct = size >= wanted || size >= ReadBuffer::capacity;
    if (direct) {
        wanted = wanted < size ? wanted : size;
    } else if (wanted > ReadBuffer::capacity) {
        wanted = ReadBuffer::capacity;
    }
    DWORD got = 0;
    if (!ReadFile(handle_, direct ? data : buffer_.space(), wanted, &got, nullptr)) {
        // Any failed read waits as an empty poll does: an error that keeps
        // coming back must not turn the driver's polling into a spin.
        const DWORD code = GetLastError();
        const int32_t result =
            is_hang_up_error(code) ? hang_up(code, "ReadFile") : call_failed(code, "ReadFile");
        Sleep(read_wait_ms);
        return result;
    }
    if (direct) {
        received = got;
    } else {
        buffer_.filled(got);
        received = buffer_.take(data, size);
    }
    return 0;
}

int32_t SerialPort::flush(int32_t selector) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const DWORD flags = purge_flags(selector);
    if (flags == 0) {
        return fail(ERROR_INVALID_PARAMETER, "%s: unknown flush selector %ld", name_.c_str(),
                    static_cast<long>(selector));
    }
    if (selector == 0) {
        buffer_.clear();
    }
    if (const int32_t unusable = usable()) {
        return unusable;
    }
    if (!PurgeComm(handle_, flags)) {
        const DWORD code = GetLastError();
        return is_hang_up_error(code) ? hang_up(code, "PurgeComm") : call_failed(code, "PurgeComm");
    }
    return 0;
}

}  // namespace pelkor
