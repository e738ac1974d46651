// kv_read_tags and the kv_tag_* accessors.
#include "capi/guarded.h"
#include "capi/request_views.h"
#include "client/request_runner.h"
#include "client/tag_list.h"
#include "client/text_file.h"

namespace {

using namespace kvclient;
using kvcapi::guarded;

const kvcapi::TagReading* tag_at(const kv_session* session, size_t tag) {
    return session != nullptr && tag < session->tags.size() ? &session->tags[tag] : nullptr;
}

int read_tags(kv_session& s, const char* path, size_t* count) {
    s.begin_call();
    s.tags.clear();
    if (!s.is_open()) {
        return s.not_open();
    }
    if (path == nullptr || path[0] == '\0') {
        return s.usage("no tag file to read");
    }
    std::string text;
    if (!read_text_file(path, text)) {
        return s.usage("cannot read the tag file " + std::string(path));
    }
    TagList list;
    if (PlanResult parsed = parse_tag_list(text, path, list); !parsed.ok) {
        return s.usage(parsed.error);
    }
    std::vector<kvcapi::TagReading> readings(list.tags.size());
    for (size_t index = 0; index < list.tags.size(); ++index) {
        const Tag& tag = list.tags[index];
        kvcapi::TagReading& reading = readings[index];
        reading.name = tag.name;
        reading.address = tag.address_text;
        reading.format = kvcapi::c_format(tag.plan.format);
        const DeviceInfo* info = find_device(tag.plan.address.device_code);
        reading.width = info != nullptr ? value_width(tag.plan.format, *info) : 16;
    }
    // Every request runs, also after one failed, as kvhost's read --tags
    // does: each tag has its own result, the call the first failure's.
    kvclient::Outcome first_failure;
    kvclient::TraceLog trace;
    for (const TagRun& run : list.runs) {
        ReadResult result = run_read_plan(*s.session, run.request);
        explain_outcome(result.call.outcome, result.call.trace,
                        kvcapi::request_view(run.request, s.connection));
        trace.insert(trace.end(), result.call.trace.begin(), result.call.trace.end());
        const bool ok = result.call.outcome.kind == OutcomeKind::Success;
        if (!ok && first_failure.kind == OutcomeKind::Success) {
            first_failure = result.call.outcome;
            std::string names;
            for (size_t index : run.tags) {
                names += (names.empty() ? "" : ", ") + list.tags[index].name;
            }
            first_failure.message = "tag(s) " + names + ": " + first_failure.message;
        }
        for (size_t position = 0; position < run.tags.size(); ++position) {
            kvcapi::TagReading& reading = readings[run.tags[position]];
            reading.result = kvcapi::result_of(result.call.outcome.kind);
            if (!ok) {
                continue;
            }
            for (const ShownValue& value :
                 tag_values(list.tags[run.tags[position]], run, position, result.bytes)) {
                reading.raw.push_back(value.raw);
                reading.text.push_back(value.text);
            }
        }
    }
    s.tags = std::move(readings);
    if (count != nullptr) {
        *count = s.tags.size();
    }
    return s.finish(first_failure, trace);
}

}  // namespace

extern "C" {

int KV_CALL kv_read_tags(kv_session* session, const char* path, size_t* tags) {
    if (tags != nullptr) {
        *tags = 0;
    }
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int { return read_tags(*session, path, tags); });
}

const char* KV_CALL kv_tag_name(const kv_session* session, size_t tag) {
    const kvcapi::TagReading* reading = tag_at(session, tag);
    return reading != nullptr ? reading->name.c_str() : "";
}

const char* KV_CALL kv_tag_address(const kv_session* session, size_t tag) {
    const kvcapi::TagReading* reading = tag_at(session, tag);
    return reading != nullptr ? reading->address.c_str() : "";
}

int KV_CALL kv_tag_format(const kv_session* session, size_t tag) {
    const kvcapi::TagReading* reading = tag_at(session, tag);
    return reading != nullptr ? reading->format : KV_FORMAT_UNSIGNED;
}

int KV_CALL kv_tag_result(const kv_session* session, size_t tag) {
    const kvcapi::TagReading* reading = tag_at(session, tag);
    return reading != nullptr ? reading->result : KV_USAGE;
}

uint32_t KV_CALL kv_tag_width(const kv_session* session, size_t tag) {
    const kvcapi::TagReading* reading = tag_at(session, tag);
    return reading != nullptr ? reading->width : 0;
}

size_t KV_CALL kv_tag_value_count(const kv_session* session, size_t tag) {
    const kvcapi::TagReading* reading = tag_at(session, tag);
    return reading != nullptr ? reading->raw.size() : 0;
}

uint32_t KV_CALL kv_tag_raw(const kv_session* session, size_t tag, size_t value) {
    const kvcapi::TagReading* reading = tag_at(session, tag);
    return reading != nullptr && value < reading->raw.size() ? reading->raw[value] : 0;
}

const char* KV_CALL kv_tag_text(const kv_session* session, size_t tag, size_t value) {
    const kvcapi::TagReading* reading = tag_at(session, tag);
    return reading != nullptr && value < reading->text.size() ? reading->text[value].c_str() : "";
}

}  // extern "C"
