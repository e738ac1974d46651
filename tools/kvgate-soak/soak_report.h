// The gateway soak's findings, as text for a person and as one JSON
// document, and the judgement: clean, or the findings that make it fail.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "set_tracker.h"

namespace kvgatesoak {

struct SoakSettings {
    uint64_t seconds = 0, seed = 1;
    uint32_t fault_per_million = 0, baud = 0, timeout_ms = 0, retries = 0, poll_ms = 0;
    std::string fault_kinds;  // empty: all
    std::string deliver;      // empty: kv-sim's default
    uint32_t line_every_s = 0, line_down_s = 0, broker_every_s = 0;
    double sets_per_second = 0;
    uint32_t burst_every_s = 0;
    uint32_t writers = 0, readers = 0, flooders = 0, stallers = 0;
    uint32_t tags = 0, elements = 0;
    // False for a kvgate built with a sanitizer, whose quarantine keeps
    // freed memory: its resident set grows whatever kvgate does.
    bool judge_rss = true;
};

// Everything the run measured; plain numbers, filled in at the end.
struct SoakOutcome {
    uint64_t elapsed_ms = 0;
    // The line and the broker.
    uint64_t pulls = 0, broker_restarts = 0, sim_bad_exits = 0;
    // The memory checks at each pull and at the end.
    uint64_t memory_checks = 0, elements_compared = 0, elements_matched = 0, elements_resolved = 0;
    uint64_t writes_lost = 0;  // elements that hold none of the values their writes allow
    std::vector<std::string> lost_examples;
    // Modbus.
    uint64_t modbus_requests = 0, modbus_answered = 0, modbus_no_answer = 0, modbus_connections = 0,
             modbus_connects_refused = 0;
    std::vector<std::pair<uint32_t, uint64_t>> modbus_exceptions;  // code, count
    uint64_t writes_acknowledged = 0, writes_failed = 0, writes_abandoned = 0, writes_refused = 0;
    uint64_t fixed_writes_refused = 0, fixed_writes_accepted = 0;
    uint64_t stalls = 0, stalls_dropped = 0, stalls_late = 0, floods = 0;
    // Values served or published.
    uint64_t values_checked = 0;
    std::vector<std::pair<std::string, uint64_t>> not_held;       // class, times served
    std::vector<uint64_t> not_held_distinct;                      // class: distinct element and value
    uint64_t not_held_detectable = 0, not_held_undetectable = 0;  // times served
    uint64_t distinct_detectable = 0, distinct_undetectable = 0;
    std::vector<std::string> not_held_examples;
    // MQTT.
    uint64_t mqtt_messages = 0, mqtt_values = 0, mqtt_stale_marks = 0, mqtt_online = 0, mqtt_offline = 0,
             mqtt_offline_while_up = 0, mqtt_connects = 0, sets_not_sent = 0;
    SetTracker::Figures sets;
    // Stale and back.
    uint64_t stale_pulls = 0, stale_in_time = 0, stale_late = 0, stale_worst_ms = 0, stale_limit_ms = 0;
    uint64_t mqtt_stale_measured = 0, mqtt_stale_late = 0, mqtt_stale_worst_ms = 0, mqtt_stale_limit_ms = 0;
    uint64_t recovered = 0, not_recovered = 0, recovery_worst_ms = 0;
    // kvgate itself.
    uint64_t rss_start_kb = 0, rss_settled_kb = 0, rss_end_kb = 0, rss_max_kb = 0;
    uint64_t fds_start = 0, fds_end = 0, fds_max = 0, threads_start = 0, threads_end = 0, threads_max = 0;
    uint64_t samples = 0;
    bool crashed = false;
    int crash_signal = 0, crash_exit = 0;
    bool hung = false;
    std::string hang;
    int stop_exit = 0;
    uint64_t stop_ms = 0, stop_limit_ms = 0;
    bool stop_clean = false;
    uint64_t line_requests_done = 0, line_requests_failed = 0, gateway_writes_done = 0,
             gateway_writes_failed = 0, gateway_writes_partial = 0, overruns = 0;
    uint64_t gateway_warnings = 0;  // warning lines in kvgate's log
    std::string setup_error;
};

// Each finding that makes the run fail, in words; empty when clean.
std::vector<std::string> findings(const SoakOutcome& o, bool judge_rss = true);
nlohmann::json report_json(const SoakSettings& s, const SoakOutcome& o);
std::string report_text(const SoakSettings& s, const SoakOutcome& o);

}  // namespace kvgatesoak
