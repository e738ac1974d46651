// A host library for tests: the eight host functions of the driver module
// (COMM_*, sc_*) on a virtual serial line and a virtual clock, with a C++
// control API to script the other end of the line, inject faults and read
// back every host call in order.
//
// Virtual time. The clock runs in microseconds and advances by itself:
//   - a COMM_ReadData poll that gets no byte costs 1 ms;
//   - a poll that gets a byte costs the byte's line time, 10 bits at the
//     port's current rate (1041 us at 9600);
//   - COMM_WriteData costs the line time of the bytes it writes;
//   - sc_sleep(ms) costs ms.
// sc_getTimeStamp reports the time in milliseconds, truncated to 32 bits, so
// set_time_ms near 0xFFFFFFFF tests the wrap. Nothing else costs time.
//
// Transcript. transcript() renders the log as one short string per entry:
//   get_config <rate>              COMM_GetConfig succeeded, reporting <rate>
//   get_config failed <r>          it returned r
//   set_config <rate>              COMM_SetConfig with baud_rate <rate> succeeded
//   set_config <rate> failed <r>
//   break                          COMM_sendBREAK
//   write@<rate> <bytes>           COMM_WriteData at the port's rate <rate>
//   write@<rate> <bytes> failed <r>
//   write@<rate> <bytes> written <n>   it succeeded but reported n bytes written
//   read <bytes>                   a run of polls that got one byte each
//   idle <n>                       a run of n polls that got no byte
//   read_error <r>                 a poll that returned r and no byte
//   read_error <r> dropped <byte>  a poll that returned r along with a byte
//   flush <selector>               COMM_Flush
//   sleep <ms>                     sc_sleep
//   lost <bytes>                   a run of polls whose bytes the line lost (see silence_from_poll)
//   close_notice                   the close notice fired, at the start of the next entry's poll
//   runaway                        the poll limit was hit (see set_poll_limit)
// <bytes> are the bytes as they are, except that a backslash is written
// "\\" and any byte outside 0x20..0x7E other than CR and LF as "\xHH"
// (upper-case hex); so a C++ literal such as "write@9600 CR\r\n" matches.
// sc_getTimeStamp is not logged (the receiver reads the clock on every
// pass); clock_reads() counts its calls. The write time-out and the poll
// size are kept in the log entries, not in the transcript.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vexon/kv1000.h"

namespace kv::test {

// The other end of the virtual line: a controller model. The host tells it
// what goes out on the line and asks it, once per poll, for the next byte.
class Peer {
  public:
    virtual ~Peer() = default;
    // The driver wrote these bytes with the port at `baud` bits/s; now_us is
    // the virtual time at which the last of them has gone out.
    virtual void on_write(const uint8_t* data, uint32_t length, uint32_t baud, uint64_t now_us) = 0;
    // The next byte for the driver if one is due by now_us, with the port at
    // `baud`. A byte handed out is gone.
    virtual std::optional<uint8_t> next_byte(uint32_t baud, uint64_t now_us) = 0;
    // A break went out on the line.
    virtual void on_break(uint64_t /*now_us*/) {}
    // A successful COMM_SetConfig; the port now runs at `baud`.
    virtual void on_rate_change(uint32_t /*baud*/, uint64_t /*now_us*/) {}
};

enum class Call : uint8_t {
    GetConfig,
    SetConfig,
    Break,
    Write,
    Read,       // a run of polls that each got a byte
    Idle,       // a run of polls that got nothing
    ReadError,  // a poll with a non-zero result
    Lost,       // a run of polls whose bytes were lost on the line (silence_from_poll)
    Flush,
    Sleep,
    CloseNotice,
    Runaway,
};

struct LogEntry {
    Call call;
    uint32_t port = 0;
    uint64_t time_us = 0;   // when the call (the first of a run) began
    int32_t result = 0;     // what the call returned
    uint32_t rate = 0;      // get_config: reported; set_config: asked for; write, polls: the port's rate
    uint32_t count = 0;     // idle: polls; sleep: ms; flush: selector; write: the written count reported
    uint32_t argument = 0;  // write: the time-out; polls: the size asked for
    std::string bytes;      // write: the bytes; read: the bytes received; read_error: a dropped byte
};

class VirtualHost {
  public:
    VirtualHost() { reset(); }

    // Back to the start: clock 0, port configured 8 data bits, 'E', 9600,
    // 1 stop bit, port at that rate, no peer, no faults, no close notice,
    // empty log and counters.
    void reset();

    // ---- clock
    void set_time_ms(uint32_t ms);
    uint64_t now_us() const { return now_us_; }
    uint32_t now_ms() const { return static_cast<uint32_t>(now_us_ / 1000); }
    uint32_t clock_reads() const { return clock_reads_; }
    // What the clock charges for `bytes` bytes on the line at `baud`: 10
    // bits each, rounded down per byte (1041 us a byte at 9600). A peer that
    // keeps its own line time uses it to find where a write began.
    static uint64_t line_time_us(uint32_t baud, uint64_t bytes);

    // ---- port
    // The rate COMM_GetConfig reports; the port also runs at it until the
    // driver's first COMM_SetConfig (as if the host had just opened it).
    void set_configured_rate(uint32_t baud);
    // The whole record COMM_GetConfig reports, and the port's rate.
    void set_configured(const CommConfig& config);
    const CommConfig& configured() const { return configured_; }
    uint32_t port_rate() const { return port_.baud_rate; }
    // The record as the last successful COMM_SetConfig passed it.
    const CommConfig& port_config() const { return port_; }
    // The peer stays owned by the caller; nullptr leaves the line silent.
    void attach(Peer* peer) { peer_ = peer; }

    // ---- faults; n counts the calls of that function since reset, from 1
    void fail_get_config(uint32_t nth, int32_t result = 1) { get_config_faults_[nth] = result; }
    void fail_set_config(uint32_t nth, int32_t result = 1) { set_config_faults_[nth] = result; }
    // The failed write sends nothing and reports `written`.
    void fail_write(uint32_t nth, int32_t result = 1, uint32_t written = 0);
    // The write succeeds but reports `written` bytes.
    void report_written(uint32_t nth, uint32_t written);
    // The nth poll returns `result`; with_byte: it also takes the peer's
    // next byte, if any, and reports it received (the driver must drop it).
    void fail_read(uint32_t nth, int32_t result, bool with_byte = false);
    // From the nth poll until the next COMM_WriteData the line is dead: the
    // peer's bytes are lost on their way and every poll gets nothing (a poll
    // during which a byte was lost costs that byte's line time).
    void silence_from_poll(uint64_t nth) { silence_from_poll_ = nth; }
    // Every fault above forgotten; the call counts go on.
    void clear_faults();
    // The close notice (set_close_notice) fires at the start of the nth poll,
    // as a close from another thread arriving during a receive.
    void close_at_poll(uint32_t nth) { close_at_poll_ = nth; }
    void set_close_notice(int32_t (*notice)()) { close_notice_ = notice; }
    // A receive that never ends is a fault of the driver under test: after
    // this many polls since reset the close notice fires (so the request can
    // end and the test fail on its transcript); with no close notice set
    // the process aborts. Default: 10 million polls.
    void set_poll_limit(uint64_t polls) { poll_limit_ = polls; }

    // ---- log
    const std::vector<LogEntry>& log() const { return log_; }
    std::vector<std::string> transcript() const;
    void clear_log() { log_.clear(); }
    uint64_t poll_count() const { return polls_; }

    // ---- the host functions
    int32_t get_config(uint32_t port, CommConfig* config);
    int32_t set_config(uint32_t port, const CommConfig* config);
    void send_break(uint32_t port);
    int32_t write_data(uint32_t port, const void* data, uint32_t length, uint32_t* written,
                       uint32_t timeout_ms);
    int32_t read_data(uint32_t port, void* data, uint32_t size, uint32_t* received);
    int32_t flush(uint32_t port, int32_t selector);
    uint32_t time_stamp();
    void sleep(uint32_t milliseconds);

  private:
    struct WriteFault {
        int32_t result;
        uint32_t written;
    };
    struct ReadFault {
        int32_t result;
        bool with_byte;
    };

    uint64_t byte_time_us() const;
    void log_poll(uint32_t port, uint32_t size, std::optional<uint8_t> byte);
    LogEntry& add(Call call, uint32_t port);

    uint64_t now_us_ = 0;
    uint32_t clock_reads_ = 0;
    CommConfig configured_{};
    CommConfig port_{};
    Peer* peer_ = nullptr;
    std::map<uint32_t, int32_t> get_config_faults_;
    std::map<uint32_t, int32_t> set_config_faults_;
    std::map<uint32_t, WriteFault> write_faults_;
    std::map<uint32_t, ReadFault> read_faults_;
    uint64_t close_at_poll_ = 0;
    uint64_t silence_from_poll_ = 0;
    bool silenced_ = false;
    int32_t (*close_notice_)() = nullptr;
    uint64_t poll_limit_ = 0;
    uint32_t get_config_calls_ = 0;
    uint32_t set_config_calls_ = 0;
    uint32_t write_calls_ = 0;
    uint64_t polls_ = 0;
    std::vector<LogEntry> log_;
};

// The one instance behind the host functions.
VirtualHost& virtual_host();

// Bytes as the transcript shows them (see above).
std::string escape_bytes(const std::string& bytes);
// One log entry as its transcript line.
std::string render_log_entry(const LogEntry& entry);

}  // namespace kv::test
