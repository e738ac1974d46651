// The gateway's own figures, served as input registers from a configured
// base. Each is written by one thread and read by the Modbus clients'
// threads, so each is an atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kvgate {

// Input register offsets from the base; 32-bit figures low word first, as
// the controller's own double words.
enum Figure : uint16_t {
    FigureRequestsDone = 0,    // 2 registers
    FigureRequestsFailed = 2,  // 2 registers
    FigureLastStatus = 4,      // StatusReply code of the last failed request, 0 after a success
    FigureLineRoundMs = 5,     // ms the line spent reading in the last round of every tag (65535 at most)
    FigureStaleTags = 6,
    FigureOverruns = 7,       // 2 registers
    FigureWritesDone = 9,     // 2 registers
    FigureWritesFailed = 11,  // 2 registers
    FigureModbusClients = 13,
    FigureMqttConnected = 14,  // 1 while connected to the broker
    FigureRoundMs = 15,        // ms from one complete round of every tag to the next (65535 at most)
    FigureWritesPartial = 16,  // 2 registers: writes that failed part-way, leaving a tag partly written
};
constexpr uint16_t figure_count = 18;

// Room for every kind of a request's outcome (kvclient::OutcomeKind).
constexpr size_t outcome_kind_slots = 16;

struct GatewayFigures {
    std::atomic<uint32_t> requests_done{0};
    std::atomic<uint32_t> requests_failed{0};
    std::atomic<uint32_t> last_status{0};
    std::atomic<uint32_t> line_round_ms{0};
    std::atomic<uint32_t> round_ms{0};
    std::atomic<uint32_t> overruns{0};
    std::atomic<uint32_t> writes_done{0};
    std::atomic<uint32_t> writes_failed{0};
    std::atomic<uint32_t> writes_partial{0};
    std::atomic<uint32_t> modbus_clients{0};
    std::atomic<uint32_t> mqtt_connected{0};
    // For the page and the metrics: failed requests by the kind of their
    // outcome (indexed by kvclient::OutcomeKind), the line's time spent in
    // requests, tags backing off, the Sparkplug connection, and the rounds
    // of the line thread's loop, which the service watchdog watches.
    std::atomic<uint64_t> failures_by_kind[outcome_kind_slots]{};
    std::atomic<uint64_t> line_busy_us{0};
    std::atomic<uint64_t> backoffs{0};
    std::atomic<uint32_t> sparkplug_connected{0};
    std::atomic<uint64_t> line_steps{0};
};

}  // namespace kvgate
