// The C interface's enumerations and the client library's: results (one per
// error kind, with the kind names kvhost's JSON uses) and value formats.
#pragma once

#include "client/outcome.h"
#include "client/value_format.h"
#include "vexon/kv_client.h"

namespace kvcapi {

kv_result result_of(kvclient::OutcomeKind kind);

// "success", "timed-out" ...; "unknown" for a number that is no kv_result.
const char* result_name(int result);

// kv_format and the client library's Format; false for a number that is no
// kv_format.
bool format_of(int format, kvclient::Format& result);
kv_format c_format(kvclient::Format format);

}  // namespace kvcapi
