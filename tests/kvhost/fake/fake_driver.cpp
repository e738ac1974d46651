// A stand-in driver module for kvhost's command-line tests: the twelve
// exports, with behaviour picked by KVHOST_FAKE_SCENARIO so that every
// outcome (success, refusal, each error reply, time-out, bad frame, port
// failure, a buffer overrun, a write taken and its close unanswered) can be
// produced on demand. It records each
// request it gets in KVHOST_FAKE_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexon/kv1000.h"
#include "vexon/kv1000_codes.h"
#include "vexon/kv1000_io_arg.h"

namespace {

// Answers read, write and force requests without any line: the three commands go through operate,
// which logs the request, reports made-up exchanges through send_trace, and then either fills the
// caller's data or sets the status through fail. init_controller_driver has to come first, with
// the trace option, for exchanges to reach a callback. The trace record, its two text buffers and
// the clock are shared by all requests without a lock, so calls must not overlap, and a callback
// has to copy whatever it keeps beyond its own return.
PacketTraceCallback trace_callback = nullptr;
PacketTrace trace{};
char sent_buffer[64];
char reply_buffer[64];
// A made-up clock, so trace times are the same on every run: an exchange takes 3 ms and the next
// starts 2 ms later, which gives 1000 to 1003, then 1005 to 1008.
uint32_t clock_ms = 1000;

// Read from the environment at each request. A name that operate does not know ends in the same
// success as "ok".
std::string scenario() {
    const char* value = std::getenv("KVHOST_FAKE_SCENARIO");
    return value != nullptr ? value : "ok";
}

void log_request(const char* operation, uint32_t port, const IoRequest& request) {
    const char* path = std::getenv("KVHOST_FAKE_LOG");
    if (path == nullptr) {
        return;
    }
    // Opened for append and closed again for each request, so the line is written out before the
    // request's outcome is known.
    if (FILE* file = std::fopen(path, "a")) {
        const IoArg& arg = *request.io_arg;
        const unsigned address = kv1000_io_arg_address(&arg);
        // first_byte dereferences the data pointer for reads too, so with logging on it must point
        // to at least one byte; for a read that byte is what the buffer held before the reply is
        // stored.
        std::fprintf(file,
                     "%s port=%u code=%u address=%u bit=%u data_type=%u offset=%u count=%u timeout=%u "
                     "retries=%u delay=%u first_byte=%u\n",
                     operation, port, arg.device_code, address, arg.bit, request.data_type, request.offset,
                     request.count, request.timeout_ms, request.retry_limit, request.post_delay_ms,
                     static_cast<const uint8_t*>(request.data)[0]);
        std::fclose(file);
    }
}

void send_trace(uint32_t port, IoRequest* request, uint8_t operation, const char* sent, const char* reply,
                uint8_t result) {
    std::snprintf(sent_buffer, sizeof sent_buffer, "%s", sent);
    std::snprintf(reply_buffer, sizeof reply_buffer, "%s", reply);
    trace.port = port;
    trace.request = request;
    trace.operation = operation;
    trace.result = result;
    trace.sent_text = sent_buffer;
    trace.sent_length = static_cast<uint16_t>(std::strlen(sent_buffer));
    trace.sent_time = clock_ms;
    clock_ms += 3;
    trace.reply_text = reply_buffer;
    // A time-out leaves reply_length as the exchange before set it, while reply_text is already
    // empty. In "timeout" it still says 4, from "CC\r\n", so a callback has to look at result
    // before it uses the length.
    if (result != KV1000_RECEIVE_TIMED_OUT) {
        trace.reply_length = static_cast<uint16_t>(std::strlen(reply_buffer));
    }
    trace.reply_time = clock_ms;
    clock_ms += 2;
    if (trace_callback != nullptr) {
        trace_callback(&trace);
    }
}

// What the driver stores for a read: one byte for a single bit, two per
// 16-bit unit, four per 32-bit unit of the request's data type.
uint32_t stored_bytes(const IoRequest& request) {
    switch (request.data_type) {
        case KV1000_DATA_TYPE_BIT:
            // A single byte whatever count says.
            return 1;
        case KV1000_DATA_TYPE_WORD:
        case KV1000_DATA_TYPE_HOST_WORD:
            return 2u * request.count;
        case KV1000_DATA_TYPE_DOUBLE_WORD:
            return 4u * request.count;
        default:
            return 0;
    }
}

// Reports a failure the way operate's callers see it: the return value is 0, the request's tag is
// echoed, and the code is bare for a read but carries the write/force flag for the other two
// operations.
int32_t fail(IoRequest* request, StatusReply* status, uint8_t operation, uint8_t code) {
    status->code = operation == KV1000_OPERATION_READ
                       ? code
                       : static_cast<uint8_t>(code | KV1000_STATUS_WRITE_FORCE_FLAG);
    status->tag = request->io_arg->tag;
    return 0;
}

int32_t operate(uint32_t port, IoRequest* request, StatusReply* status, uint8_t operation) {
    // Indexed by the operation code, so read, write and force must be 0, 1 and 2; the comparisons
    // with 0 and 2 below rest on the same numbering.
    static const char* const names[] = {"read", "write", "force"};
    log_request(names[operation], port, *request);
    // "e0-after-1": the first request of the loaded module succeeds, every
    // later one gets E0 (a run of requests that fails part way).
    static uint32_t requests = 0;
    ++requests;
    std::string mode = scenario();
    if (mode == "e0-after-1") {
        mode = requests > 1 ? "e0" : "ok";
    }
    // These two outcomes return before the first send_trace, so the host sees a failed request
    // with no exchange at all.
    if (mode == "refuse") {
        return fail(request, status, operation, KV1000_STATUS_REQUEST_REJECTED);
    }
    if (mode == "portfail") {
        return fail(request, status, operation, KV1000_STATUS_PORT_FAILED);
    }
    send_trace(port, request, operation, "CR\r\n", "CC\r\n", KV1000_RECEIVE_COMPLETE);
    // A read in this scenario falls through to the ordinary success at the end.
    if (mode == "closefail" && operation != 0) {
        // The controller takes the command; its close goes unanswered.
        const IoArg& arg = *request->io_arg;
        const unsigned address = kv1000_io_arg_address(&arg);
        char command[48];
        if (operation == 2) {
            // Word and bit are joined as decimal digits: word 12, bit 3 gives 12 * 100 + 3 = 1203,
            // sent as "ST MR01203".
            std::snprintf(command, sizeof command, "ST MR%05u\r\n", address * 100 + arg.bit);
        } else if (request->count == 1) {
            // The text is fixed to DM and the value 00001; it does not follow the request's device
            // or data.
            std::snprintf(command, sizeof command, "WR DM%05u 00001\r\n", address);
        } else {
            std::snprintf(command, sizeof command, "WRS DM%05u %u\r\n", address, request->count);
        }
        send_trace(port, request, operation, command, "OK\r\n", KV1000_RECEIVE_COMPLETE);
        send_trace(port, request, operation, "CQ\r\n", "", KV1000_RECEIVE_TIMED_OUT);
        return fail(request, status, operation, KV1000_STATUS_TIMED_OUT);
    }
    if (mode == "timeout") {
        send_trace(port, request, operation, "CMD\r\n", "", KV1000_RECEIVE_TIMED_OUT);
        return fail(request, status, operation, KV1000_STATUS_TIMED_OUT);
    }
    if (mode == "badframe") {
        send_trace(port, request, operation, "CMD\r\n", "OX\r\n", KV1000_RECEIVE_BAD_FRAME);
        return fail(request, status, operation, KV1000_STATUS_BAD_FRAME);
    }
    struct ErrorReply {
        const char* mode;
        const char* text;
        uint8_t result;
    };
    static const ErrorReply errors[] = {{"e0", "E0\r\n", KV1000_RECEIVE_ERROR_REPLY_E0},
                                        {"e1", "E1\r\n", KV1000_RECEIVE_ERROR_REPLY_E1E4},
                                        {"e4", "E4\r\n", KV1000_RECEIVE_ERROR_REPLY_E1E4},
                                        {"e2", "E2\r\n", KV1000_RECEIVE_ERROR_REPLY_OTHER},
                                        {"e5", "E5\r\n", KV1000_RECEIVE_ERROR_REPLY_OTHER}};
    // An error reply is still followed by a completed close, unlike the time-out and bad-frame
    // scenarios, which end at the failing exchange.
    for (const ErrorReply& error : errors) {
        if (mode == error.mode) {
            send_trace(port, request, operation, "CMD\r\n", error.text, error.result);
            send_trace(port, request, operation, "CQ\r\n", "CF\r\n", KV1000_RECEIVE_COMPLETE);
            // The error replies' status codes are their receive results.
            return fail(request, status, operation, error.result);
        }
    }
    const bool read = operation == KV1000_OPERATION_READ;
    send_trace(port, request, operation, "CMD\r\n", read ? "DATA\r\n" : "OK\r\n", KV1000_RECEIVE_COMPLETE);
    send_trace(port, request, operation, "CQ\r\n", "CF\r\n", KV1000_RECEIVE_COMPLETE);
    if (read) {
        uint32_t bytes = stored_bytes(*request);
        // One byte more than the request calls for: three words take 6 bytes, and a seventh is
        // written behind them. The caller's buffer needs that spare byte.
        if (mode == "overrun") {
            ++bytes;
        }
        auto* data = static_cast<uint8_t*>(request->data);
        for (uint32_t index = 0; index < bytes; ++index) {
            // Counting up from 1 makes every position recognisable: two words get the bytes 1, 2,
            // 3, 4.
            data[index] = static_cast<uint8_t>(index + 1);
        }
    }
    // Success leaves status untouched.
    return 1;
}

}  // namespace

extern "C" {

int32_t init_controller_driver(uint32_t, const OptionEntry* options, uint16_t count) {
    trace.preset_b = 6;
    int32_t found = 0;
    for (uint16_t index = 0; index < count; ++index) {
        // Fourteen bytes are the 13 letters and the closing NUL, so a longer name with the same
        // start does not match.
        if (std::memcmp(options[index].name, "PKT_DBG_WRITE", 14) == 0) {
            // The option's value holds the callback's address; its bytes are copied straight into
            // the function pointer. If the option comes twice, the last one stays.
            std::memcpy(&trace_callback, &options[index].value, sizeof trace_callback);
            found = 1;
        }
    }
    return found;
}

void get_DLL_version(char* buffer) {
    // Eleven characters and the NUL, so the caller's buffer must hold at least 12 bytes.
    std::memcpy(buffer, "FAKE-DRIVER", 12);
}

int32_t notify_communication_close(void) {
    return 1;
}

int32_t read_command(uint32_t port, IoRequest* request, StatusReply* status) {
    return operate(port, request, status, KV1000_OPERATION_READ);
}
int32_t write_command(uint32_t port, IoRequest* request, StatusReply* status) {
    return operate(port, request, status, KV1000_OPERATION_WRITE);
}
int32_t force_command(uint32_t port, IoRequest* request, StatusReply* status) {
    return operate(port, request, status, KV1000_OPERATION_FORCE);
}

// Two word devices and one bit device, and a recognisable optimisation table.
static const uint8_t word_table[] = {0, 1, 1, 16, 1, 2};
static const uint8_t bit_table[] = {129, 16, 16};
// Counts devices, not bytes.
int32_t GetWordDeviceTableLength(void) {
    return 2;
}
const uint8_t* GetWordDeviceTable(void) {
    return word_table;
}
int32_t GetBitDeviceTableLength(void) {
    return 1;
}
const uint8_t* GetBitDeviceTable(void) {
    return bit_table;
}
uint8_t GetOptimizeTable(uint8_t index) {
    return static_cast<uint8_t>(10 + index);
}

int32_t TranslateIoArg(const IoRequest* request, char* text, uint32_t size) {
    // A text longer than size is cut, but the length returned is that of the whole text, without
    // its NUL.
    const int length = std::snprintf(text, size, "FAKE-%u", request->io_arg->device_code);
    return length;
}

}  // extern "C"
