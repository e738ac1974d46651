// The three data exports on the virtual host, against a controller whose
// replies, delays, host-call faults and close notices come from the input.
// Each input runs a few requests in a row on one link state, so the link's
// set-up, speed change and forgetting are reached from every state.
//
// What must hold for every request, whatever the line and the host do:
//   - no byte outside the caller's data buffer, status reply, IoRequest or
//     IoArg changes; the IoRequest and IoArg are as the caller gave them
//     (a force may borrow them, but puts them back); a write or a force
//     leaves the data buffer as it was;
//   - the result is 1 or 0; on 1 the status reply is untouched; on 0 it
//     holds a code the operation can report and the request's tag;
//   - once communication is closed, every request returns 1 without a host
//     call and touches nothing;
//   - no receive polls for ever (the virtual host's poll limit);
//   - the packet trace names the caller's request and a reply that fits the
//     receiver's buffer.
// Which replies a read decodes is not asserted here: what the driver does
// with a damaged reply has tests of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/status_codes.h"
#include "hostlib/virtual/virtual_host.h"
#include "link/link_state.h"
#include "link/receive_reply.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/fuzz_peer.h"
#include "tests/fuzz/guarded.h"
#include "tests/support/caller_buffer_size.h"
#include "tests/support/status_marker.h"
#include "vexon/kv1000.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::fuzz {
namespace {

constexpr uint16_t DeviceCodes[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,
                                    11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
                                    128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138};
constexpr uint8_t DataTypes[] = {1, 2, 3, 4, 5, 7};
constexpr uint32_t PortRates[] = {300, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400};
// The receive results of the packet trace; 12 is an error-reply digit the
// cycle treats like 6 and 7.
constexpr uint8_t TraceResults[] = {0, 2, 3, 6, 7, 12, 63};
// The codes a failed read reports; a write and a force add 64.
constexpr uint8_t ReadStatusCodes[] = {2, 3, 6, 7, 16, 63};

// The most polls one input may take: far above what its requests can need
// (a few hundred chunks, a few attempts each, receives of under 50 ms),
// far below a receive that never ends.
constexpr uint64_t PollLimit = 20'000'000;

bool contains(const uint8_t* table, size_t size, uint8_t value) {
    return std::find(table, table + size, value) != table + size;
}

bool status_code_fits(Operation operation, uint8_t code) {
    for (uint8_t read_code : ReadStatusCodes) {
        const uint8_t expected =
            operation == Operation::Read ? read_code : static_cast<uint8_t>(read_code + 64);
        if (code == expected) {
            return true;
        }
    }
    return false;
}

// The host calls that name the port.
bool carries_port(test::Call call) {
    switch (call) {
        case test::Call::Sleep:
        case test::Call::CloseNotice:
        case test::Call::Runaway:
            return false;
        default:
            return true;
    }
}

const IoRequest* current_request = nullptr;
uint32_t current_port = 0;

void check_trace(PacketTrace* trace) {
    FUZZ_CHECK(trace == &link_state.trace);
    FUZZ_CHECK(trace->request == current_request);
    FUZZ_CHECK(trace->port == current_port);
    FUZZ_CHECK(trace->reply_length <= ReplyByteLimit + 1);
    FUZZ_CHECK(contains(TraceResults, sizeof TraceResults, trace->result));
    FUZZ_CHECK(trace->operation <= 2);
    // Every byte the trace names is readable (AddressSanitizer checks).
    volatile uint8_t sum = 0;
    for (uint16_t i = 0; i < trace->reply_length; ++i) {
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(trace->reply_text[i]));
    }
    (void)sum;
}

void add_host_faults(FuzzInput& input, test::VirtualHost& host) {
    const unsigned faults = input.byte() % 5;
    for (unsigned i = 0; i < faults; ++i) {
        int32_t result = static_cast<int32_t>(input.u32());
        if (result == 0) {
            result = 1;
        }
        switch (input.byte() % 6) {
            case 0:
                host.fail_get_config(1 + input.byte() % 4u, result);
                break;
            case 1:
                host.fail_set_config(1 + input.byte() % 8u, result);
                break;
            case 2:
                host.fail_write(1 + input.byte() % 32u, result, input.byte());
                break;
            case 3:
                host.report_written(1 + input.byte() % 32u, input.byte());
                break;
            case 4:
                host.fail_read(1 + input.u16() % 4000u, result, input.flag());
                break;
            default:
                host.close_at_poll(1 + input.u16() % 8000u);
                break;
        }
    }
}

IoRequest make_request(FuzzInput& input, IoArg* io_arg, void* data, uint8_t data_type, uint16_t count) {
    IoRequest request;
    std::memset(&request, input.byte(), sizeof request);  // the host's own bytes
    request.io_arg = io_arg;
    request.data_type = data_type;
    request.offset = input.byte() < 200 ? input.byte() % 40u : input.u16();
    request.count = count;
    request.data = data;
    request.post_delay_ms = input.byte();
    request.timeout_ms = input.byte() % 50u;
    request.retry_limit = input.byte() % 4u;
    return request;
}

IoArg make_io_arg(FuzzInput& input) {
    IoArg io_arg;
    std::memset(&io_arg, input.byte(), sizeof io_arg);
    io_arg.tag = input.byte();
    io_arg.device_code = input.byte() < 240 ? input.pick(DeviceCodes) : input.u16();
    const uint32_t address = input.byte() < 200 ? input.u16() % 2000u : input.u32();
    kv1000_set_io_arg_address(&io_arg, address);
    io_arg.bit = input.byte() < 200 ? input.byte() % 16u : input.u16();
    return io_arg;
}

uint16_t request_count(FuzzInput& input) {
    const uint8_t choice = input.byte();
    if (choice < 192) {
        return choice % 20u;
    }
    return input.u16() % 300u;
}

// One request, and the checks of what it did.
void run_request(FuzzInput& input, test::VirtualHost& host) {
    const auto operation = static_cast<Operation>(input.byte() % 3);
    const uint8_t data_type = input.byte() < 224 ? input.pick(DataTypes) : input.byte();
    const uint16_t count = request_count(input);
    const IoArg io_arg_given = make_io_arg(input);
    Guarded<IoArg> io_arg(io_arg_given);

    // A force takes the first byte of its buffer only (set or reset).
    GuardedBuffer data(operation == Operation::Force ? 1 : kv::test::caller_buffer_size(data_type, count));
    for (size_t i = 0; i < data.size(); ++i) {
        data.data()[i] = operation == Operation::Read ? GuardByte : input.byte();
    }
    const std::vector<uint8_t> data_given = data.contents();

    const IoRequest request_given = make_request(input, io_arg.get(), data.data(), data_type, count);
    Guarded<IoRequest> request(request_given);
    Guarded<StatusReply> status(test::StatusMarker);

    const bool closed_before = link_state.communication_closed.load() != 0;
    const size_t log_before = host.log().size();
    const uint32_t port = input.u32();

    current_request = request.get();
    current_port = port;
    data.close();
    io_arg.close();
    request.close();
    status.close();
    int32_t result = 0;
    switch (operation) {
        case Operation::Read:
            result = read_command(port, request.get(), status.get());
            break;
        case Operation::Write:
            result = write_command(port, request.get(), status.get());
            break;
        case Operation::Force:
            result = force_command(port, request.get(), status.get());
            break;
    }
    data.open();
    io_arg.open();
    request.open();
    status.open();
    current_request = nullptr;

    FUZZ_CHECK(data.guards_intact());
    FUZZ_CHECK(io_arg.guards_intact());
    FUZZ_CHECK(request.guards_intact());
    FUZZ_CHECK(status.guards_intact());
    FUZZ_CHECK(io_arg.same_as(io_arg_given));
    FUZZ_CHECK(request.same_as(request_given));
    if (operation != Operation::Read) {
        FUZZ_CHECK(data.contents() == data_given);
    }
    FUZZ_CHECK(result == 0 || result == 1);
    if (result == 1) {
        FUZZ_CHECK(status.same_as(test::StatusMarker));
    } else {
        FUZZ_CHECK(status_code_fits(operation, status.get()->code));
        FUZZ_CHECK(status.get()->tag == io_arg_given.tag);
    }
    if (closed_before) {
        FUZZ_CHECK(result == 1);
        FUZZ_CHECK(host.log().size() == log_before);
        FUZZ_CHECK(data.contents() == data_given);
    }
    for (size_t i = log_before; i < host.log().size(); ++i) {
        const test::LogEntry& entry = host.log()[i];
        FUZZ_CHECK(entry.call != test::Call::Runaway);
        if (carries_port(entry.call)) {
            FUZZ_CHECK(entry.port == port);
        }
    }
}

}  // namespace
}  // namespace kv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv;
    fuzz::FuzzInput input(data, size);
    test::VirtualHost& host = test::virtual_host();
    fuzz::FuzzPeer peer(input);

    reset_link_state_for_tests();
    host.reset();
    host.attach(&peer);
    host.set_close_notice(&notify_communication_close);
    host.set_poll_limit(fuzz::PollLimit);
    host.set_configured_rate(input.pick(fuzz::PortRates));
    host.set_time_ms(input.flag() ? 0xFFFFFFFFu - input.u16() : input.u16());
    if (input.flag()) {
        OptionEntry option{};
        std::strcpy(option.name, "PKT_DBG_WRITE");
        option.value = reinterpret_cast<void*>(&fuzz::check_trace);
        init_controller_driver(0, &option, 1);
    }
    fuzz::add_host_faults(input, host);

    const unsigned requests = 1 + input.byte() % 4;
    for (unsigned i = 0; i < requests; ++i) {
        fuzz::run_request(input, host);
    }
    host.attach(nullptr);
    return 0;
}
