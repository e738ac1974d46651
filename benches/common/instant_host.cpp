/*
 * Implements the driver's host functions over one global State: a write goes straight to the peer,
 * a read asks it for one byte, and time is a plain counter. reset() has to come before the first
 * write or read, since both go through the peer pointer it sets. Port numbers are ignored, so all
 * ports share one line, one rate and one clock.
 */
#include "benches/common/instant_host.h"

#include "vexon/kv1000.h"

namespace kv::bench::instant_host {
namespace {

struct State {
    kv::test::Peer* peer = nullptr;
    // This is what COMM_GetConfig reports, and it stays as reset() set it; baud is what
    // COMM_SetConfig chose last and what the peer is told.
    uint32_t configured_baud = 9600;
    uint32_t baud = 9600;
    uint64_t now_us = 0;
    uint64_t polls = 0;
    uint64_t writes = 0;
};

State state;

}  // namespace

void reset(kv::test::Peer& peer, uint32_t configured_baud) {
    state = State{};
    state.peer = &peer;
    state.configured_baud = configured_baud;
    state.baud = configured_baud;
}

uint64_t polls() {
    return state.polls;
}

uint64_t writes() {
    return state.writes;
}

}  // namespace kv::bench::instant_host

using kv::bench::instant_host::state;

extern "C" {

int32_t COMM_GetConfig(uint32_t /*port*/, CommConfig* config) {
    *config = CommConfig{};
    config->field0 = 8;
    config->field1 = 'E';
    config->baud_rate = state.configured_baud;
    config->field3 = 1;
    return 0;
}

int32_t COMM_SetConfig(uint32_t /*port*/, CommConfig* config) {
    state.baud = config->baud_rate;
    return 0;
}

void COMM_sendBREAK(uint32_t /*port*/) {}

int32_t COMM_WriteData(uint32_t /*port*/, const void* data, uint32_t length, uint32_t* written,
                       uint32_t /*timeout_ms*/) {
    ++state.writes;
    *written = length;
    state.peer->on_write(static_cast<const uint8_t*>(data), length, state.baud, state.now_us);
    return 0;
}

int32_t COMM_ReadData(uint32_t /*port*/, void* data, uint32_t size, uint32_t* received) {
    ++state.polls;
    *received = 0;
    if (size > 0) {
        if (const auto byte = state.peer->next_byte(state.baud, state.now_us)) {
            *static_cast<uint8_t*>(data) = *byte;
            *received = 1;
            return 0;
        }
    }
    // The return value is 0 here too, so a caller tells an empty poll by received. 2000 empty
    // polls move sc_getTimeStamp() on by 2000 ms.
    state.now_us += 1000;
    return 0;
}

int32_t COMM_Flush(uint32_t /*port*/, int32_t /*selector*/) {
    return 0;
}

uint32_t sc_getTimeStamp(void) {
    return static_cast<uint32_t>(state.now_us / 1000);
}

void sc_sleep(uint32_t milliseconds) {
    // The value is widened before the multiplication: 5,000,000 ms times 1000 does not fit in 32
    // bits.
    state.now_us += static_cast<uint64_t>(milliseconds) * 1000;
}

}  // extern "C"
