#include "modbus_clients.h"

#include <algorithm>
#include <memory>
#include <random>

#include "modbus_link.h"
#include "raw_client.h"

namespace kvgatesoak {

namespace {

// A write waits for the line at most 4 x the line's request limit + 2 s
// (3.6 s at 100 ms and 3 retries); an answer later than this is lost.
constexpr uint32_t write_answer_ms = 10000;
constexpr uint32_t read_answer_ms = 3000;

using Random = std::mt19937_64;

uint32_t pick(Random& random, uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
}

uint16_t word_value(Random& random) {
    switch (pick(random, 0, 9)) {
        case 0:
            return 0;
        case 1:
            return 65535;
        default:
            return static_cast<uint16_t>(pick(random, 0, 65535));
    }
}

void count_answer(ModbusFigures& figures, const Answer& answer) {
    figures.requests.fetch_add(1);
    switch (answer.kind) {
        case AnswerKind::Normal:
            figures.answered.fetch_add(1);
            break;
        case AnswerKind::Exception:
            figures.exceptions[answer.code].fetch_add(1);
            break;
        case AnswerKind::Lost:
            figures.no_answer.fetch_add(1);
            break;
    }
}

bool ensure_connected(SoakContext& context, ModbusLink& link, uint32_t answer_ms) {
    if (link.connected()) return true;
    if (link.connect(context.modbus_port, answer_ms)) {
        context.modbus.connections.fetch_add(1);
        return true;
    }
    context.modbus.connects_refused.fetch_add(1);
    return false;
}

// Reads registers or coils [first, first + count) and checks what comes.
void read_and_check(SoakContext& context, ModbusLink& link, Space space, uint32_t first, uint32_t count,
                    const char* where) {
    std::vector<uint16_t> got;
    const Answer answer =
        space == Space::Holding ? link.read_holding(first, count, got) : link.read_coils(first, count, got);
    count_answer(context.modbus, answer);
    if (answer.kind != AnswerKind::Normal) return;
    std::vector<size_t> elements;
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t element = context.plan.element_at(space, first + i);
        if (element < 0) continue;
        elements.push_back(static_cast<size_t>(element));
        values.push_back(got[i]);
    }
    context.modbus.reads_checked.fetch_add(elements.size());
    context.check_served(elements, values, where);
}

void random_read(SoakContext& context, ModbusLink& link, Random& random, const char* where) {
    const RegisterRun& run =
        context.plan.runs[pick(random, 0, static_cast<uint32_t>(context.plan.runs.size() - 1))];
    const uint32_t most = std::min<uint32_t>(run.count, run.space == Space::Holding ? 125 : 2000);
    const uint32_t count = pick(random, 1, most);
    const uint32_t first = run.first + pick(random, 0, run.count - count);
    read_and_check(context, link, run.space, first, count, where);
}

}  // namespace

void run_writer(SoakContext& context, uint32_t writer, uint64_t seed) {
    Random random(seed);
    const std::vector<size_t> owned = context.plan.owned_by(Owner::ModbusWriter, writer);
    if (owned.empty()) return;
    ModbusLink link;
    while (!context.stop.load()) {
        if (!ensure_connected(context, link, write_answer_ms)) {
            pause_unless_stopped(context.stop, 200);
            continue;
        }
        const SoakTag& tag =
            context.plan.tags[owned[pick(random, 0, static_cast<uint32_t>(owned.size() - 1))]];
        const bool coils = tag.space == Space::Coil;
        if (pick(random, 0, 9) == 0) {
            read_and_check(context, link, tag.space, tag.first_register, tag.count, "writer read-back");
            continue;
        }
        // A whole tag, a part of it, or one register or coil.
        uint32_t count = pick(random, 0, 2) == 0 ? 1 : pick(random, 1, tag.count);
        const uint32_t offset = pick(random, 0, tag.count - count);
        std::vector<uint16_t> values;
        std::vector<size_t> elements;
        std::vector<uint32_t> asked;
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t value = coils ? static_cast<uint16_t>(pick(random, 0, 1)) : word_value(random);
            values.push_back(value);
            elements.push_back(tag.first_element + offset + i);
            asked.push_back(value);
            context.served.may_hold(tag.first_element + offset + i, value);
        }
        const bool abandon = pick(random, 0, 11) == 0;
        const uint64_t ticket = context.ledger.begin(
            elements, asked, "writer " + std::to_string(writer) + (abandon ? " (leaving)" : ""));
        if (abandon) {
            // Gone before the answer: the write may or may not be carried out,
            // but never after a write this writer sends later on a new
            // connection (kvgate drops a write whose client hung up before
            // it reached the line).
            link.abandon_write(coils, tag.first_register + offset, values);
            context.ledger.unsure(ticket, "left before the answer");
            context.modbus.writes_abandoned.fetch_add(1);
            continue;
        }
        const Answer answer = coils ? link.write_coils(tag.first_register + offset, values)
                                    : link.write_holding(tag.first_register + offset, values);
        count_answer(context.modbus, answer);
        if (answer.kind == AnswerKind::Normal) {
            context.ledger.acknowledged(ticket);
            context.modbus.writes_acknowledged.fetch_add(1);
        } else if (answer.kind == AnswerKind::Exception && answer.code != 4) {
            // Refused before the line (0x02, 0x03, 0x06): nothing written.
            context.ledger.refused(ticket);
            context.modbus.writes_refused.fetch_add(1);
        } else {
            context.ledger.unsure(ticket, answer.kind == AnswerKind::Exception ? "0x04" : "no answer");
            context.modbus.writes_failed.fetch_add(1);
        }
        pause_unless_stopped(context.stop, pick(random, 100, 600));
    }
}

void run_reader(SoakContext& context, uint64_t seed) {
    Random random(seed);
    ModbusLink link;
    while (!context.stop.load()) {
        if (!ensure_connected(context, link, read_answer_ms)) {
            pause_unless_stopped(context.stop, 200);
            continue;
        }
        if (pick(random, 0, 19) == 0) {
            std::vector<uint16_t> figures;
            count_answer(context.modbus, link.read_inputs(0, 18, figures));
            context.modbus.figure_reads.fetch_add(1);
        } else {
            random_read(context, link, random, "Modbus read");
        }
        pause_unless_stopped(context.stop, pick(random, 10, 80));
    }
}

void run_flooder(SoakContext& context, uint64_t seed) {
    Random random(seed);
    const std::vector<size_t> fixed = context.plan.owned_by(Owner::None);
    while (!context.stop.load()) {
        context.modbus.floods.fetch_add(1);
        {
            ModbusLink link;
            if (ensure_connected(context, link, read_answer_ms)) {
                // Requests back to back, as fast as answers come.
                const uint32_t burst = pick(random, 100, 400);
                for (uint32_t i = 0; i < burst && link.connected() && !context.stop.load(); ++i) {
                    random_read(context, link, random, "Modbus flood");
                }
                // Writes to read-only tags: every one must be refused.
                for (uint32_t i = 0; i < 5 && link.connected() && !fixed.empty(); ++i) {
                    const SoakTag& tag =
                        context.plan.tags[fixed[pick(random, 0, static_cast<uint32_t>(fixed.size() - 1))]];
                    const Answer answer = link.write_holding(
                        tag.first_register + pick(random, 0, tag.count - 1), {word_value(random)});
                    count_answer(context.modbus, answer);
                    if (answer.kind == AnswerKind::Normal) {
                        context.modbus.fixed_writes_accepted.fetch_add(1);
                    } else if (answer.kind == AnswerKind::Exception && answer.code == 2) {
                        context.modbus.fixed_writes_refused.fetch_add(1);
                    }
                }
            }
        }
        if (!pause_unless_stopped(context.stop, pick(random, 200, 1500))) break;
        if (pick(random, 0, 3) == 0) {
            // More connections at once than kvgate has places for: the
            // newest take the places of clients silent a while, or are
            // refused; each that is taken answers a read.
            std::vector<std::unique_ptr<ModbusLink>> crowd;
            const uint32_t size = pick(random, 10, 32);
            for (uint32_t i = 0; i < size; ++i) {
                crowd.push_back(std::make_unique<ModbusLink>());
                if (!ensure_connected(context, *crowd.back(), read_answer_ms)) crowd.pop_back();
            }
            for (auto& link : crowd) random_read(context, *link, random, "Modbus crowd");
            pause_unless_stopped(context.stop, pick(random, 100, 800));
        }
        if (!pause_unless_stopped(context.stop, pick(random, 200, 1500))) break;
    }
}

void run_staller(SoakContext& context, uint32_t idle_timeout_s, uint64_t seed) {
    Random random(seed);
    while (!context.stop.load()) {
        RawClient client;
        if (!client.connect(context.modbus_port, true)) {
            context.modbus.connects_refused.fetch_add(1);
            pause_unless_stopped(context.stop, 500);
            continue;
        }
        context.modbus.connections.fetch_add(1);
        context.modbus.stalls.fetch_add(1);
        // How long kvgate may take to drop each kind, with room for a loaded
        // machine: it checks its clients every 200 ms.
        uint64_t limit_ms = 0;
        const uint32_t kind = pick(random, 0, 3);
        const bool unread = kind == 3;
        switch (kind) {
            case 0:  // silent
                limit_ms = idle_timeout_s * 1000ull + 2000;
                break;
            case 1:  // half a frame: the rest must come within 0.5 s
                client.send(std::string("\x00\x01\x00\x00\x00\x06\x01", 7));
                limit_ms = 2500;
                break;
            case 2: {  // garbage: a header that is no Modbus TCP
                std::string garbage;
                for (int i = 0; i < 12; ++i) garbage.push_back(static_cast<char>(pick(random, 0, 255)));
                garbage[2] = '\x7f';
                client.send(garbage);
                limit_ms = 2500;
                break;
            }
            default: {  // requests it never reads the answers to: kvgate's sends block
                std::string request("\x00\x01\x00\x00\x00\x06\x01\x03\x00\x00\x00\x7d", 12);
                std::string many;
                for (int i = 0; i < 4000; ++i) many += request;
                client.send(many);
                // kvgate's send buffer may take every answer, so it sees a
                // silent client: dropped after the idle time either way.
                limit_ms = idle_timeout_s * 1000ull + 2000;
                break;
            }
        }
        bool dropped = false;
        if (unread) {
            // Whether it was closed shows only once the answers are read.
            pause_unless_stopped(context.stop, limit_ms);
            dropped = client.wait_closed(3000, context.stop, true);
        } else {
            dropped = client.wait_closed(limit_ms, context.stop, true);
        }
        if (context.stop.load()) break;
        if (dropped) {
            context.modbus.stalls_dropped.fetch_add(1);
        } else {
            context.modbus.stalls_late.fetch_add(1);
        }
        pause_unless_stopped(context.stop, pick(random, 500, 3000));
    }
}

}  // namespace kvgatesoak
