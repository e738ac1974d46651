// kv_write_unsigned, kv_write_signed, kv_write_int32, kv_write_float,
// kv_write_text and kv_force.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capi/guarded.h"
#include "capi/request_views.h"
#include "client/request_runner.h"

namespace {

using namespace kvclient;
using kvcapi::guarded;

// The most values the driver puts in one write command.
constexpr uint32_t values_per_command = 8;

// The values go through the same text parser as kvhost's command line, so
// a C or Python caller gets exactly its range checks and messages.
int run_write(kv_session& s, const char* address, Format format, const std::vector<std::string>& values) {
    if (!s.is_open()) {
        return s.not_open();
    }
    if (address == nullptr || address[0] == '\0') {
        return s.usage("no address to write");
    }
    const AddressParse parsed = parse_address(address, TimerView::Value);
    if (!parsed.ok) {
        return s.usage(parsed.error);
    }
    WritePlan plan;
    if (PlanResult planned = plan_write(parsed.address, values, format, plan); !planned.ok) {
        return s.usage(planned.error);
    }
    CallResult call = run_write_plan(*s.session, plan);
    s.written_elements = call.outcome.written_elements;
    RequestView view = kvcapi::request_view(plan, s.connection);
    if (s.written_elements > 0 && s.written_elements < plan.count) {
        // The commands before the failed one were carried out: the failure
        // is the next command's, at most eight elements on.
        const uint32_t end = std::min<uint32_t>(s.written_elements + values_per_command, plan.count);
        view.range = element_label(plan.address, s.written_elements) +
                     (end - s.written_elements > 1 ? " to " + element_label(plan.address, end - 1) : "");
    }
    explain_outcome(call.outcome, call.trace, view);
    return s.finish(call.outcome, call.trace);
}

template <typename Value, typename Text>
int write_values(kv_session* session, const char* address, Format format, const Value* values, size_t count,
                 Text text_of) {
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        session->begin_call();
        if (values == nullptr && count > 0) {
            return session->usage("the values array is NULL");
        }
        std::vector<std::string> texts;
        texts.reserve(count);
        for (size_t index = 0; index < count; ++index) {
            texts.push_back(text_of(values[index]));
        }
        return run_write(*session, address, format, texts);
    });
}

}  // namespace

extern "C" {

int KV_CALL kv_write_unsigned(kv_session* session, const char* address, const uint32_t* values,
                              size_t count) {
    return write_values(session, address, Format::Unsigned, values, count,
                        [](uint32_t value) { return std::to_string(value); });
}

int KV_CALL kv_write_signed(kv_session* session, const char* address, const int32_t* values, size_t count) {
    return write_values(session, address, Format::Signed, values, count,
                        [](int32_t value) { return std::to_string(value); });
}

int KV_CALL kv_write_int32(kv_session* session, const char* address, const int32_t* values, size_t count) {
    return write_values(session, address, Format::Bits32, values, count,
                        [](int32_t value) { return std::to_string(value); });
}

int KV_CALL kv_write_float(kv_session* session, const char* address, const float* values, size_t count) {
    return write_values(session, address, Format::Float, values, count, [](float value) {
        // Nine significant digits read back as the same float; a NaN or an
        // infinity becomes a text the parser refuses.
        char text[48];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        return std::string(text);
    });
}

int KV_CALL kv_write_text(kv_session* session, const char* address, int format, const char* const* values,
                          size_t count) {
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        session->begin_call();
        Format chosen = Format::Unsigned;
        if (!kvcapi::format_of(format, chosen)) {
            return session->usage("format " + std::to_string(format) + " is not a kv_format");
        }
        if (values == nullptr && count > 0) {
            return session->usage("the values array is NULL");
        }
        std::vector<std::string> texts;
        for (size_t index = 0; index < count; ++index) {
            if (values[index] == nullptr) {
                return session->usage("value " + std::to_string(index) + " is NULL");
            }
            texts.emplace_back(values[index]);
        }
        return run_write(*session, address, chosen, texts);
    });
}

int KV_CALL kv_force(kv_session* session, const char* address, int on) {
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        session->begin_call();
        if (!session->is_open()) {
            return session->not_open();
        }
        if (address == nullptr || address[0] == '\0') {
            return session->usage("no address to force");
        }
        const AddressParse parsed = parse_address(address, TimerView::Contact);
        if (!parsed.ok) {
            return session->usage(parsed.error);
        }
        ForcePlan plan;
        if (PlanResult planned = plan_force(parsed.address, on != 0, plan); !planned.ok) {
            return session->usage(planned.error);
        }
        CallResult call = run_force_plan(*session->session, plan);
        explain_outcome(call.outcome, call.trace, kvcapi::request_view(plan, session->connection));
        session->written_elements = call.outcome.written_elements;
        return session->finish(call.outcome, call.trace);
    });
}

}  // extern "C"
