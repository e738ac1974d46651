// kv_options: its defaults, and its checks and translation into the client
// library's connection options, with usage errors worded for the caller's
// field names.
#pragma once

#include <string>

#include "client/session.h"
#include "vexon/kv_client.h"

namespace kvcapi {

void default_options(kv_options& options);

enum class PortKind { Serial, Simulator };

struct OpenPlan {
    kvclient::ConnectionOptions connection;
    // The simulator's memory, loaded in this order after the open.
    std::string memory_path;
    std::string memory_file_text;  // the file at memory_path
    bool has_memory_text = false;
    std::string memory_text;
};

// Checks `given` (null: the defaults) for a port of `kind` and fills
// `plan`; false and `error` (a usage error) when an option is out of range,
// or meant for the other kind of port.
// The per-request settings of kv_set_request_options, as "FIELD: TEXT", or
// an empty text when they are in range.
std::string request_problem(uint32_t timeout_ms, uint32_t retries, uint32_t delay_ms);

bool plan_open(const kv_options* given, PortKind kind, const char* path, OpenPlan& plan, std::string& error);

}  // namespace kvcapi
