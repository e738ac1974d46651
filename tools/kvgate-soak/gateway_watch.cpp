#include "gateway_watch.h"

#include <cstdint>

#include "modbus_link.h"

namespace kvgatesoak {

namespace {

constexpr uint16_t figures_count = 18;
constexpr uint16_t figure_requests_done = 0, figure_requests_failed = 2, figure_stale_tags = 6;

}  // namespace

uint32_t figure32(const std::vector<uint16_t>& figures, uint16_t offset) {
    if (offset + 1u >= figures.size()) return 0;
    return figures[offset] | (static_cast<uint32_t>(figures[offset + 1]) << 16);
}

void run_watchdog(SoakContext& context, GatewayWatch& watch) {
    ModbusLink link;
    uint64_t last_requests = UINT64_MAX;
    while (!context.stop.load()) {
        if (!link.connected() && !link.connect(context.modbus_port, 2000)) {
            pause_unless_stopped(context.stop, 250);
            continue;
        }
        std::vector<uint16_t> figures;
        if (link.read_inputs(0, figures_count, figures).kind == AnswerKind::Normal) {
            const uint64_t now = steady_now_ms();
            watch.last_answer_ms.store(now);
            watch.answers.fetch_add(1);
            const uint64_t requests =
                uint64_t{figure32(figures, figure_requests_done)} + figure32(figures, figure_requests_failed);
            if (requests != last_requests) {
                last_requests = requests;
                watch.line_moved_ms.store(now);
            }
            std::lock_guard<std::mutex> lock(watch.mutex);
            watch.figures = figures;
        }
        pause_unless_stopped(context.stop, 250);
    }
}

std::vector<uint64_t> time_tags(SoakContext& context, uint64_t since_ms, uint64_t limit_ms, bool stale) {
    const std::vector<SoakTag>& tags = context.plan.tags;
    std::vector<uint64_t> took(tags.size(), UINT64_MAX);
    ModbusLink link;
    size_t left = tags.size();
    while (left > 0 && steady_now_ms() < since_ms + limit_ms && !context.stop.load()) {
        if (!link.connected() && !link.connect(context.modbus_port, 1000)) {
            pause_unless_stopped(context.stop, 20);
            continue;
        }
        for (size_t i = 0; i < tags.size() && link.connected(); ++i) {
            if (took[i] != UINT64_MAX) continue;
            std::vector<uint16_t> got;
            const Answer answer = tags[i].space == Space::Holding
                                      ? link.read_holding(tags[i].first_register, 1, got)
                                      : link.read_coils(tags[i].first_register, 1, got);
            const bool seen = stale ? answer.kind == AnswerKind::Exception && answer.code == 0x0B
                                    : answer.kind == AnswerKind::Normal;
            if (seen) {
                took[i] = steady_now_ms() - since_ms;
                --left;
            }
        }
        pause_unless_stopped(context.stop, 20);
    }
    return took;
}

}  // namespace kvgatesoak
