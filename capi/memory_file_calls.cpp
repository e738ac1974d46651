// kv_dump, kv_restore and kv_restore_text: memory files, the format kv-sim
// loads and saves and kvhost's dump and restore use.
#include <algorithm>

#include "capi/guarded.h"
#include "capi/request_views.h"
#include "client/dump_text.h"
#include "client/request_runner.h"
#include "client/restore_plan.h"
#include "client/text_file.h"
#include "client/wall_clock.h"

namespace {

using namespace kvclient;
using kvcapi::guarded;

// Checks the arguments and plans the read before anything is sent, so a usage error causes no
// traffic. On success *text points into s.text, which the next begin_call clears.
int dump(kv_session& s, const char* address, uint32_t count, bool contact, const char** text) {
    s.begin_call();
    if (!s.is_open()) {
        return s.not_open();
    }
    if (address == nullptr || address[0] == '\0') {
        return s.usage("no address to dump");
    }
    // The message spells out 65535 itself, so it has to change together with max_request_count.
    if (count == 0 || count > max_request_count) {
        return s.usage("COUNT " + std::to_string(count) + " is out of range (1 to 65535 elements)");
    }
    const AddressParse parsed = parse_address(address, contact ? TimerView::Contact : TimerView::Value);
    if (!parsed.ok) {
        return s.usage(parsed.error);
    }
    // The lookup may find no device. That matters only when contact is asked for, where an unknown
    // device is refused like one of the wrong kind.
    const DeviceInfo* info = find_device(parsed.address.device_code);
    if (contact && (info == nullptr || info->kind != DeviceKind::Contact)) {
        return s.usage("contact applies to T, C and CTC, not to " + std::string(address));
    }
    if (std::string refusal = dump_refusal(parsed.address); !refusal.empty()) {
        return s.usage(refusal);
    }
    ReadPlan plan;
    if (PlanResult planned = plan_read(parsed.address, count, Format::Unsigned, plan); !planned.ok) {
        return s.usage(planned.error);
    }
    ReadResult result = run_read_plan(*s.session, plan);
    // Has to come before finish, which copies the outcome's message into the session.
    explain_outcome(result.call.outcome, result.call.trace, kvcapi::request_view(plan, s.connection));
    if (s.finish(result.call.outcome, result.call.trace) != KV_OK) {
        // Nothing of a failed read: a partial dump restored later would look whole.
        return s.result;
    }
    // The first line records how the dump was made. For address "T0" and count 8 it begins "# dump
    // T0 8 from ", or "# dump T0 8 contact from " when contact is set.
    s.text = "# dump " + std::string(address) + " " + std::to_string(count) + (contact ? " contact" : "") +
             " from " + port_name(s.connection) + " at " + iso8601_now() + "\n" +
             dump_lines(plan, result.values);
    *text = s.text.c_str();
    return KV_OK;
}

// The whole text is planned before the first write, so a mistake in its last line still leaves the
// controller unchanged. The steps then run in order, and written_elements grows as they succeed;
// begin_call must have set it to zero.
int restore(kv_session& s, const std::string& text) {
    RestorePlan plan;
    if (PlanResult planned = plan_restore(text, plan); !planned.ok) {
        return s.usage(planned.error + " (nothing written)");
    }
    // One trace gathers the requests of all steps, so the caller sees the whole restore and not
    // only its last request.
    TraceLog trace;
    size_t done = 0;
    for (const RestoreStep& step : plan.steps) {
        CallResult call = step.force ? run_force_plan(*s.session, step.force_plan)
                                     : run_write_plan(*s.session, step.write_plan);
        if (step.force) {
            explain_outcome(call.outcome, call.trace, kvcapi::request_view(step.force_plan, s.connection));
        } else {
            explain_outcome(call.outcome, call.trace, kvcapi::request_view(step.write_plan, s.connection));
        }
        trace.insert(trace.end(), call.trace.begin(), call.trace.end());
        // With steps of 10 and 20 elements, where the second fails after 5 were accepted,
        // written_elements ends at 10 + 5 = 15 and the message reports 1 request before it. The
        // min keeps a failed step from counting more elements than it has.
        if (call.outcome.kind != OutcomeKind::Success) {
            // Stop at the first failure: what follows may depend on it. The
            // failed request's own accepted commands count as written.
            s.written_elements += std::min(call.outcome.written_elements, step.elements);
            s.failed_line = step.line;
            // Only the message of the copy is changed; kind and status reach finish as the request
            // left them.
            Outcome outcome = call.outcome;
            outcome.message = "line " + std::to_string(step.line) + ": " +
                              (step.force ? "force " : "write ") + step.label + ": " + outcome.message +
                              "; " + std::to_string(done) + " request(s) before it were written";
            return s.finish(outcome, trace);
        }
        ++done;
        s.written_elements += step.elements;
    }
    // A plan without steps also ends here, with nothing sent and an empty trace.
    return s.finish(Outcome{}, trace);
}

}  // namespace

extern "C" {

int KV_CALL kv_dump(kv_session* session, const char* address, uint32_t count, int contact,
                    const char** text) {
    // Set before the session is looked at, so a caller that ignores the result reads an empty
    // string and not an old pointer.
    if (text != nullptr) {
        *text = "";
    }
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        // dump would store through this pointer. Since dump is not reached here, begin_call has to
        // be made separately.
        if (text == nullptr) {
            session->begin_call();
            return session->usage("the text pointer is NULL");
        }
        return dump(*session, address, count, contact != 0, text);
    });
}

int KV_CALL kv_restore(kv_session* session, const char* path) {
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        session->begin_call();
        // Tested before the path, so on an unopened session the caller hears about the open and
        // not about the file.
        if (!session->is_open()) {
            return session->not_open();
        }
        std::string text;
        if (path == nullptr || !read_text_file(path, text)) {
            return session->usage("cannot read the memory file " +
                                  std::string(path != nullptr ? path : "(NULL)"));
        }
        return restore(*session, text);
    });
}

// Works like kv_restore but takes the text from the caller, so failed_line counts lines within
// that text.
int KV_CALL kv_restore_text(kv_session* session, const char* text) {
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        session->begin_call();
        if (!session->is_open()) {
            return session->not_open();
        }
        if (text == nullptr) {
            return session->usage("the memory text is NULL");
        }
        return restore(*session, text);
    });
}

}  // extern "C"
