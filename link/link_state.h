// The driver's one global state: the link to the controller, its buffers
// and the packet trace. It lives for as long as the module is loaded.
#pragma once

#include <atomic>
#include <cstdint>

#include "vexon/kv1000.h"

namespace kv {

enum TransactionStep : uint8_t { StepOpen = 0, StepCommand = 1, StepClose = 2 };

// receiver_mode values: the reply a command step expects.
constexpr uint8_t ReceiverModeRead = 1;    // a data reply
constexpr uint8_t ReceiverModeWrite = 16;  // "OK\r\n"

constexpr uint32_t SendBufferSize = 128;
constexpr uint32_t ReceiveBufferSize = 1264;

struct LinkState {
    int32_t speed_change_pending = 1;
    uint8_t receiver_mode = ReceiverModeRead;
    char open_text[4] = {'C', 'R', '\r', '\n'};
    char close_text[4] = {'C', 'Q', '\r', '\n'};
    char speed_text[6] = {'S', 'P', ' ', '4', '\r', '\n'};
    CommConfig port_config{};
    uint32_t saved_baud_rate = 0;
    int32_t link_set_up = 0;
    int32_t expected_reply_length = 0;
    uint8_t step = StepOpen;
    char send_buffer[SendBufferSize] = {};
    char receive_buffer[ReceiveBufferSize] = {};

    // Set by notify_communication_close, possibly from another thread while
    // an operation polls it; only ever set, never cleared.
    std::atomic<uint8_t> communication_closed{0};
    PacketTraceCallback trace_callback = nullptr;
    PacketTrace trace{};
};

// The single instance, constant-initialised: nothing runs at load.
extern LinkState link_state;

// Puts every field back to its value at load. Tests only: a loaded module
// never calls it, since nothing may reopen a closed driver.
void reset_link_state_for_tests();

}  // namespace kv
