#include "client/request_runner.h"

#include <algorithm>

#include "client/outcome_advice.h"
#include "client/written_elements.h"

namespace kvclient {

namespace {

constexpr size_t guard_bytes = 16;
constexpr uint8_t guard_value = 0xA5;

bool guard_intact(const std::vector<uint8_t>& buffer, size_t used) {
    return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(used), buffer.end(),
                       [](uint8_t byte) { return byte == guard_value; });
}

void report_overrun(CallResult& call, size_t used, const char* what) {
    call.outcome.kind = OutcomeKind::UnknownFailure;
    call.outcome.message = std::string("the driver ") + what + " beyond the " + std::to_string(used) +
                           " byte(s) of this request's buffer";
}

// What the controller took of a write of `elements` from `first`: all of
// it on success; else what the call's accepted commands carried.
void note_written(CallResult& call, const Address& first, uint32_t elements) {
    Outcome& outcome = call.outcome;
    outcome.written_elements = outcome.kind == OutcomeKind::Success
                                   ? elements
                                   : std::min(accepted_write_elements(call.trace), elements);
    outcome.written_range =
        outcome.written_elements == 0 ? std::string() : range_text(first, outcome.written_elements);
}

}  // namespace

ReadResult run_read_plan(Session& session, const ReadPlan& plan) {
    std::vector<uint8_t> buffer(plan.buffer_bytes + guard_bytes, guard_value);
    std::fill(buffer.begin(), buffer.begin() + plan.buffer_bytes, 0);
    ReadResult result;
    if (plan.count > 0) {
        result.call = session.call(Operation::Read, word_request_address(plan), plan.data_type, plan.count,
                                   buffer.data());
        if (!guard_intact(buffer, plan.buffer_bytes)) {
            report_overrun(result.call, plan.buffer_bytes, "stored");
            return result;
        }
    }
    buffer.resize(plan.buffer_bytes);
    // The bits past the device's last whole word, one request each, as
    // long as every request before has gone through.
    const uint32_t first_single = plan.elements - plan.single_bits;
    for (uint32_t index = first_single;
         index < plan.elements && result.call.outcome.kind == OutcomeKind::Success; ++index) {
        std::vector<uint8_t> bit(1 + guard_bytes, guard_value);
        bit[0] = 0;
        CallResult call =
            session.call(Operation::Read, element_address(plan.address, index), data_type_bit, 1, bit.data());
        if (!guard_intact(bit, 1)) {
            report_overrun(call, 1, "stored");
        }
        result.call.trace.insert(result.call.trace.end(), call.trace.begin(), call.trace.end());
        result.call.port_back = result.call.port_back || call.port_back;
        result.call.outcome = std::move(call.outcome);
        buffer.push_back(bit[0]);
    }
    if (result.call.outcome.kind == OutcomeKind::Success) {
        result.values = decode_read(plan, buffer);
        result.bytes = std::move(buffer);
    }
    return result;
}

CallResult run_write_plan(Session& session, const WritePlan& plan) {
    std::vector<uint8_t> buffer(plan.data);
    buffer.resize(plan.data.size() + guard_bytes, guard_value);
    CallResult call = session.call(Operation::Write, plan.address, plan.data_type, plan.count, buffer.data());
    note_written(call, plan.address, plan.count);
    if (!guard_intact(buffer, plan.data.size()) ||
        !std::equal(plan.data.begin(), plan.data.end(), buffer.begin())) {
        report_overrun(call, plan.data.size(), "changed bytes in or");
    }
    return call;
}

CallResult run_force_plan(Session& session, const ForcePlan& plan) {
    std::vector<uint8_t> buffer(1 + guard_bytes, guard_value);
    buffer[0] = plan.data;
    CallResult call = session.call(Operation::Force, plan.address, plan.data_type, plan.count, buffer.data());
    note_written(call, plan.address, 1);
    if (!guard_intact(buffer, 1) || buffer[0] != plan.data) {
        report_overrun(call, 1, "changed bytes in or");
    }
    return call;
}

}  // namespace kvclient
