/*
 * Judges a run from its counters and from how the worker ended, and renders the result as text or
 * JSON. Both renderers take their verdict from findings(), and main uses the same function for the
 * exit status, so the three agree. The counters are only read here, and they should have stopped
 * changing: each call sums them anew, and a count that moved between calls could make the report
 * and the exit status differ.
 */
#include "report.h"

#include <cstdio>

namespace kvsoak {
namespace {

// What each failure status means, for the report.
const char* status_name(uint32_t code) {
    // Only the low six bits choose the name, so codes that differ in the upper two share one: 67
    // is 64 + 3 and reads "timed out", like 3. The report prints the full code beside the name to
    // keep them apart.
    switch (code & 63u) {
        case 2:
            return "bad frame";
        case 3:
            return "timed out";
        case 6:
            return "error reply E1/E4";
        case 7:
            return "request rejected or error reply E0";
        case 16:
            return "port call failed";
        case 63:
            return "error reply E2/E3/E5";
        default:
            return "other";
    }
}

}  // namespace

Findings findings(const Counters& c, const WorkerEnd& end) {
    const CorruptionTotals totals = corruption_totals(c);
    Findings f;
    f.detectable = totals.detectable;
    f.undetectable = totals.undetectable;
    f.reads = totals.reads;
    f.undetectable_per_million_reads = totals.undetectable_per_million_reads;
    // Failed requests and undetectable corruptions do not count against a run: with 500 failures
    // and 2 undetectable corruptions it can still be clean. A set-up error or a non-zero exit code
    // of the worker does count, even if every counter is 0.
    f.clean = f.detectable == 0 && c.guard_overruns == 0 && c.outside_limits == 0 && !end.crashed &&
              !end.hung && c.setup_error[0] == 0 && end.exit_code == 0;
    return f;
}

nlohmann::json report_json(const RunSettings& s, const Counters& c, const WorkerEnd& end, int sim_exit) {
    using nlohmann::json;
    const Findings f = findings(c, end);
    // Starts as an empty object because a default json value is null; a run without failures then
    // gives {} here. Only codes that occurred are added, with the number as a string, since JSON
    // keys are strings.
    json failures = json::object();
    for (uint32_t code = 0; code < 256; ++code)
        if (c.failures_by_status[code] != 0) failures[std::to_string(code)] = c.failures_by_status[code];
    json corruptions = json::object();
    // Every kind is listed, zero or not, so a reader of the document finds the same keys after
    // each run; the same holds for the operations below.
    for (uint32_t k = 0; k < CorruptionKinds; ++k)
        corruptions[corruption_name(static_cast<Corruption>(k))] = c.corruptions[k];
    json operations = json::object();
    for (uint32_t k = 0; k < OperationKinds; ++k)
        operations[operation_name(static_cast<Operation>(k))] = {{"requests", c.by_operation[k]},
                                                                 {"failed", c.failed_by_operation[k]}};
    // A braced list whose items are all pairs starting with a string becomes a JSON object. An
    // item of another shape would turn the whole list into an array.
    return json{
        {"settings",
         {{"requests", s.requests},
          {"seconds", s.seconds},
          {"seed", s.seed},
          {"baud", s.baud},
          {"faults_per_million", s.fault_per_million},
          {"fault_kinds", s.fault_kinds},
          {"deliver", s.deliver},
          {"virtual_time", s.virtual_time},
          {"timeout_ms", s.timeout_ms},
          {"retries", s.retries},
          {"kv_sim", s.sim_program},
          {"driver", s.driver},
          {"host_library", s.host_library}}},
        {"requests", c.requests},
        {"succeeded", c.succeeded},
        {"failed", c.failed},
        {"failures_by_status", failures},
        {"operations", operations},
        {"elements_checked", c.elements_checked},
        {"elements_resynced", c.elements_resynced},
        {"silent_corruptions", corruptions},
        {"detectable_silent_corruptions", f.detectable},
        {"undetectable_silent_corruptions", f.undetectable},
        {"reads", f.reads},
        {"undetectable_per_million_reads", f.undetectable_per_million_reads},
        {"boundary_faults", c.guard_overruns},
        {"virtual_ms", c.virtual_ms},
        {"outside_time_limits", c.outside_limits},
        {"first_outside_time_limits", std::string(c.first_outside)},
        {"crashes", end.crashed ? 1 : 0},
        {"crash_signal", end.signal},
        {"hangs", end.hung ? 1 : 0},
        {"hung_in", end.hung ? std::string(c.current) : std::string()},
        {"setup_error", std::string(c.setup_error)},
        {"rss_start_kb", c.rss_start_kb},
        {"rss_end_kb", c.rss_end_kb},
        {"elapsed_ms", c.elapsed_ms},
        {"kv_sim_exit", sim_exit},
        {"clean", f.clean},
    };
}

std::string report_text(const RunSettings& s, const Counters& c, const WorkerEnd& end, int sim_exit) {
    const Findings f = findings(c, end);
    std::string out;
    // Each piece is built here and then appended, and snprintf cuts it at 511 characters. The
    // longest counter text, first_outside with up to 319 characters, fits together with the words
    // around it.
    char line[512];
    // The arguments go straight to snprintf, so strings must be passed as c_str() and 64-bit
    // counts cast to match %llu, because uint64_t is unsigned long on some platforms.
    auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        out += line;
    };
    add("kv-soak: %llu requests at %u baud, %u faults per million replies (%s), delivery %s, seed %llu, "
        "%.1f s\n",
        static_cast<unsigned long long>(c.requests), s.baud, s.fault_per_million, s.fault_kinds.c_str(),
        s.deliver.c_str(), static_cast<unsigned long long>(s.seed),
        static_cast<double>(c.elapsed_ms) / 1000.0);
    if (c.setup_error[0] != 0) add("setup failed: %s\n", c.setup_error);
    add("succeeded %llu, failed %llu\n", static_cast<unsigned long long>(c.succeeded),
        static_cast<unsigned long long>(c.failed));
    for (uint32_t code = 0; code < 256; ++code)
        if (c.failures_by_status[code] != 0)
            add("  status %3u (%s): %llu\n", code, status_name(code),
                static_cast<unsigned long long>(c.failures_by_status[code]));
    for (uint32_t k = 0; k < OperationKinds; ++k)
        add("  %-17s %8llu requests, %llu failed\n", operation_name(static_cast<Operation>(k)),
            static_cast<unsigned long long>(c.by_operation[k]),
            static_cast<unsigned long long>(c.failed_by_operation[k]));
    add("elements checked against a known value: %llu; unknown elements settled by a read: %llu\n",
        static_cast<unsigned long long>(c.elements_checked),
        static_cast<unsigned long long>(c.elements_resynced));
    add("silent corruptions (reads that succeeded with a wrong value):\n");
    for (uint32_t k = 0; k < CorruptionKinds; ++k) {
        Corruption kind = static_cast<Corruption>(k);
        add("  %-15s %llu%s\n", corruption_name(kind), static_cast<unsigned long long>(c.corruptions[k]),
            detectable(kind)
                ? ""
                : "  (a digit into another digit, in range: no check sees it without a checksum)");
    }
    add("detectable silent corruptions: %llu\n", static_cast<unsigned long long>(f.detectable));
    add("undetectable: %llu in %llu reads, %.1f per million reads\n",
        static_cast<unsigned long long>(f.undetectable), static_cast<unsigned long long>(f.reads),
        f.undetectable_per_million_reads);
    add("boundary faults (bytes, records or status changed that must not be): %llu\n",
        static_cast<unsigned long long>(c.guard_overruns));
    // The time limits are checked in virtual time only. For a run against kv-sim a 0 here would
    // look like a passed check, so the lines are left out.
    if (s.virtual_time) {
        add("line time (virtual): %.1f s\n", static_cast<double>(c.virtual_ms) / 1000.0);
        add("requests outside their time-out and retries: %llu%s%s\n",
            static_cast<unsigned long long>(c.outside_limits), c.outside_limits != 0 ? ", the first " : "",
            c.first_outside);
    }
    // The temporary string behind c_str() lives until the end of this statement, by which time add
    // has copied its text.
    add("crashes: %d%s\n", end.crashed ? 1 : 0,
        end.crashed ? (std::string(" (signal ") + std::to_string(end.signal) + ")").c_str() : "");
    add("hangs: %d%s%s\n", end.hung ? 1 : 0, end.hung ? ", in " : "", end.hung ? c.current : "");
    add("RSS: %llu KiB at start, %llu KiB at end\n", static_cast<unsigned long long>(c.rss_start_kb),
        static_cast<unsigned long long>(c.rss_end_kb));
    // In virtual time sim_exit is just the 0 that main passes, so it is not shown as an exit
    // status.
    if (s.virtual_time)
        add("simulator: in process\n");
    else
        add("kv-sim exit status: %d\n", sim_exit);
    add("%s\n", f.clean ? "result: clean" : "result: FINDINGS");
    return out;
}

}  // namespace kvsoak
