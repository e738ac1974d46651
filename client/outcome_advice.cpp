#include "client/outcome_advice.h"

#include "client/request_timing.h"
#include "client/trace_decoder.h"

namespace kvclient {

namespace {

// How many replies of the call carried the error digit `digit`.
uint32_t replies_with_digit(const TraceLog& trace, char digit) {
    uint32_t count = 0;
    for (const TraceEntry& entry : trace) {
        if (entry.result != KV1000_RECEIVE_COMPLETE && entry.result != KV1000_RECEIVE_TIMED_OUT &&
            entry.result != KV1000_RECEIVE_BAD_FRAME && error_digit(entry.reply) == digit) {
            ++count;
        }
    }
    return count;
}

// The view of a request of `elements` from `first` whose longest exchange
// is `exchange_characters` long.
RequestView view_of(const Address& first, uint32_t elements, uint32_t exchange_characters,
                    const ConnectionOptions& connection, std::string_view timeout_name) {
    return {range_text(first, elements),
            needed_timeout(connection, exchange_characters),
            connection,
            timeout_name,
            first,
            elements};
}

}  // namespace

RequestView request_view(const ReadPlan& plan, const ConnectionOptions& connection,
                         std::string_view timeout_name) {
    return view_of(plan.address, plan.elements, longest_exchange(plan), connection, timeout_name);
}

RequestView request_view(const WritePlan& plan, const ConnectionOptions& connection,
                         std::string_view timeout_name) {
    // count is in elements: a two-word value on a 16-bit device counts two.
    return view_of(plan.address, plan.count, longest_exchange(plan), connection, timeout_name);
}

RequestView request_view(const ForcePlan& plan, const ConnectionOptions& connection,
                         std::string_view timeout_name) {
    return view_of(plan.address, 1, longest_exchange(plan), connection, timeout_name);
}

std::string range_text(const Address& first, uint32_t elements) {
    const std::string start = element_label(first, 0);
    return elements <= 1 ? start : start + " to " + element_label(first, elements - 1);
}

namespace {

// The address of the device's number `number` (a range bound): the word,
// value, register or channel; a contact's number; B's bit; for a relay or
// a bit of a word, its last bit when `last`.
Address numbered(const DeviceInfo& info, uint32_t number, bool last) {
    const uint16_t bit = last ? 15 : 0;
    switch (info.kind) {
        case DeviceKind::Contact:
            return Address{info.code, 0, static_cast<uint16_t>(number)};
        case DeviceKind::RelayBit:
            return info.hex_number ? Address{info.code, number / 16, static_cast<uint16_t>(number % 16)}
                                   : Address{info.code, number, bit};
        case DeviceKind::WordBit:
            return Address{info.code, number, bit};
        default:
            return Address{info.code, number, 0};
    }
}

// What of the request lies outside the device as the client's table knows
// it ("DM65535 to DM65539 (DM has DM0 to DM65534)"), or an empty text when
// all of it is inside, or the request is not known element by element.
std::string beyond_the_device(const RequestView& request) {
    const DeviceInfo* info = find_device(request.first.device_code);
    if (info == nullptr || request.elements == 0) {
        return std::string();
    }
    const auto inside = [&](uint32_t index) {
        const Address element = element_address(request.first, index);
        return in_range(*info, element.address, element.bit);
    };
    // The device's numbers are one run, so what is outside is a run before
    // it, a run after it, or both.
    uint32_t before = 0;
    while (before < request.elements && !inside(before)) {
        ++before;
    }
    uint32_t after = 0;
    while (before + after < request.elements && !inside(request.elements - 1 - after)) {
        ++after;
    }
    if (before == 0 && after == 0) {
        return std::string();
    }
    std::string text;
    if (before > 0) {
        text = range_text(request.first, before);
    }
    if (after > 0) {
        text += (text.empty() ? "" : " and ") +
                range_text(element_address(request.first, request.elements - after), after);
    }
    const std::string mnemonic(info->mnemonic);
    return text + " (" + mnemonic + " has " + element_label(numbered(*info, info->first, false), 0) + " to " +
           element_label(numbered(*info, info->last, true), 0) + ")";
}

void explain_failure(Outcome& outcome, const TraceLog& trace, const RequestView& request) {
    if (outcome.kind == OutcomeKind::TimedOut) {
        outcome.message +=
            " (" + timeout_explanation(request.connection, request.needed_ms, request.timeout_name) + ")";
        return;
    }
    if (outcome.kind != OutcomeKind::ControllerError || outcome.error_digit == 0) {
        return;
    }
    if (outcome.error_digit == '0') {
        // E0 is the controller's own range check: the same address fails
        // the same way every time.
        const std::string plain = "controller answered E0 (device number error)";
        const std::string rest =
            outcome.message.compare(0, plain.size(), plain) == 0 ? outcome.message.substr(plain.size()) : "";
        // Named for what lies beyond the device, where the client's table
        // of the controller's ranges shows it; else (a model with less
        // memory) for the whole request.
        const std::string beyond = beyond_the_device(request);
        outcome.message = "the controller has no " + (beyond.empty() ? request.range : beyond) +
                          ": device number out of range (E0)" + rest;
    }
    const uint32_t repeats = replies_with_digit(trace, outcome.error_digit);
    if (repeats > 1) {
        outcome.message += "; each of the " + std::to_string(repeats) +
                           " attempts got the same answer, so retrying does not help";
    }
}

// What a failed write or force got through before it failed.
void explain_written(Outcome& outcome, uint32_t elements) {
    if (outcome.kind == OutcomeKind::Success || outcome.written_elements == 0) {
        return;
    }
    const std::string of_all =
        elements > outcome.written_elements ? " of the " + std::to_string(elements) : "";
    outcome.message += "; " + std::to_string(outcome.written_elements) + of_all +
                       " element(s) were written (" + outcome.written_range + ")";
}

}  // namespace

void explain_outcome(Outcome& outcome, const TraceLog& trace, const RequestView& request) {
    explain_failure(outcome, trace, request);
    explain_written(outcome, request.elements);
}

}  // namespace kvclient
