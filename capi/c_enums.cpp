/*
 * Translates between the client library's enumerations and the C interface's by scanning two small
 * tables, so one row serves both directions of a pair. Numbers from C callers are compared as
 * plain ints and may match nothing, so each lookup has its own answer for a miss.
 */
#include "capi/c_enums.h"

#include <string_view>

namespace kvcapi {

namespace {

struct ResultRow {
    kvclient::OutcomeKind kind;
    kv_result result;
};

// The scans stop at the first match, so a kind or a result entered twice would hide the later row.
constexpr ResultRow result_rows[] = {
    {kvclient::OutcomeKind::Success, KV_OK},
    {kvclient::OutcomeKind::Refused, KV_REFUSED},
    {kvclient::OutcomeKind::TimedOut, KV_TIMED_OUT},
    {kvclient::OutcomeKind::ControllerError, KV_CONTROLLER_ERROR},
    {kvclient::OutcomeKind::BadReply, KV_BAD_REPLY},
    {kvclient::OutcomeKind::PortFailure, KV_PORT_FAILURE},
    {kvclient::OutcomeKind::UnknownFailure, KV_UNKNOWN_FAILURE},
    {kvclient::OutcomeKind::Usage, KV_USAGE},
    {kvclient::OutcomeKind::Setup, KV_SETUP},
    {kvclient::OutcomeKind::Stopped, KV_STOPPED},
};

struct FormatRow {
    kvclient::Format format;
    kv_format c;
};

constexpr FormatRow format_rows[] = {
    {kvclient::Format::Unsigned, KV_FORMAT_UNSIGNED}, {kvclient::Format::Signed, KV_FORMAT_SIGNED},
    {kvclient::Format::Bits32, KV_FORMAT_INT32},      {kvclient::Format::Hex, KV_FORMAT_HEX},
    {kvclient::Format::Float, KV_FORMAT_FLOAT},
};

}  // namespace

kv_result result_of(kvclient::OutcomeKind kind) {
    for (const ResultRow& row : result_rows) {
        if (row.kind == kind) {
            return row.result;
        }
    }
    // A kind without a row still counts as a failure, so it can't pass for KV_OK.
    return KV_UNKNOWN_FAILURE;
}

const char* result_name(int result) {
    for (const ResultRow& row : result_rows) {
        if (row.result == result) {
            // The names are string literals, so data() ends with a NUL.
            return outcome_kind_name(row.kind).data();
        }
    }
    return "unknown";
}

bool format_of(int format, kvclient::Format& result) {
    for (const FormatRow& row : format_rows) {
        if (row.c == format) {
            result = row.format;
            return true;
        }
    }
    // On a miss `result` is left untouched, so the caller has to test the return value before
    // using it.
    return false;
}

kv_format c_format(kvclient::Format format) {
    for (const FormatRow& row : format_rows) {
        if (row.format == format) {
            return row.c;
        }
    }
    // This fallback looks the same as a real Format::Unsigned; a new format needs a row above to
    // be told apart.
    return KV_FORMAT_UNSIGNED;
}

}  // namespace kvcapi
