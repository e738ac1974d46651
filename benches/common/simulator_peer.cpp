#include "benches/common/simulator_peer.h"

namespace kv::bench {

void SimulatorPeer::on_write(const uint8_t* data, uint32_t length, uint32_t baud, uint64_t now_us) {
    // The virtual host reports the time the last byte has gone out, having
    // charged 10 bits a byte (rounded down to whole microseconds); the
    // simulator wants the time the first one started.
    const uint64_t byte_us = baud == 0 ? 1000 : 10'000'000ull / baud;
    const uint64_t took_us = byte_us * length;
    simulator_.on_host_bytes(data, length, baud, now_us >= took_us ? now_us - took_us : 0);
}

std::optional<uint8_t> SimulatorPeer::next_byte(uint32_t baud, uint64_t now_us) {
    uint8_t byte = 0;
    if (simulator_.next_byte(baud, now_us, &byte)) {
        return byte;
    }
    return std::nullopt;
}

void SimulatorPeer::on_break(uint64_t now_us) {
    simulator_.on_break(now_us);
}

}  // namespace kv::bench
