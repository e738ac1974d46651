/*
 * Judges the outcome of a finished soak and writes it out twice, as JSON and as text for a reader.
 * findings() holds the rules and returns one sentence for each rule broken. Both reports call it
 * with the same outcome and the same choice about the resident set, so they reach the same
 * verdict, and an empty list is what makes a run clean. Figures that break no rule are still
 * reported, so a change in them can be seen between runs. Nothing here changes the outcome or
 * keeps state between calls.
 */
#include "soak_report.h"

#include <cstdio>

namespace kvgatesoak {

namespace {

// Growth of kvgate's resident set from the end of the warm-up to the end
// that still counts as flat: allocators keep what they took for a peak.
uint64_t rss_allowance_kb(uint64_t settled_kb) {
    // A tenth plus 2 MiB, so that a small process gets room too: 20000 KiB after the warm-up
    // allows 2000 + 2048 = 4048 KiB more, and an end of up to 24048 KiB passes.
    return settled_kb / 10 + 2048;
}

// Seconds with one decimal: 2340 ms gives "2.3 s".
std::string ms_text(uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

// The order of the rules is the order in both reports. Each message is built whether or not its
// rule is broken, so its text must be computable from any outcome, one with all figures at 0
// included.
std::vector<std::string> findings(const SoakOutcome& o, bool judge_rss) {
    std::vector<std::string> f;
    auto add = [&f](bool bad, const std::string& what) {
        if (bad) f.push_back(what);
    };
    add(!o.setup_error.empty(), "set-up failed: " + o.setup_error);
    // A signal number other than 0 takes precedence; the exit status is given only when there was
    // no signal.
    add(o.crashed, "kvgate ended during the run (" +
                       (o.crash_signal != 0 ? "signal " + std::to_string(o.crash_signal)
                                            : "exit status " + std::to_string(o.crash_exit)) +
                       ")");
    add(o.hung, "kvgate hung: " + o.hang);
    // Asked only of a process that was set up and did not end early, so that one cause does not
    // give two findings. A hang does not switch this off: a hung gateway that also fails to stop
    // is reported for both.
    add(!o.crashed && o.setup_error.empty() && !o.stop_clean,
        "kvgate did not stop cleanly on SIGTERM within " + ms_text(o.stop_limit_ms) + " (exit status " +
            std::to_string(o.stop_exit) + ", " + ms_text(o.stop_ms) + ")");
    add(o.writes_lost > 0, std::to_string(o.writes_lost) +
                               " element(s) of kv-sim's memory hold none of the values their writes allow "
                               "(an acknowledged write lost, or a value written that no one asked for)");
    // Values of the undetectable kind are reported but never become a finding, since no check of
    // the reply could have refused them.
    add(o.not_held_detectable > 0, std::to_string(o.not_held_detectable) +
                                       " value(s) served or published that the controller never held, of a "
                                       "kind a reply check sees");
    // Only strict sets are judged. Those caught by a broken path, and stray results, appear in the
    // reports as figures alone.
    add(o.sets.strict_missing > 0, std::to_string(o.sets.strict_missing) + " MQTT set(s) without a result");
    add(o.sets.strict_repeated > 0,
        std::to_string(o.sets.strict_repeated) + " MQTT set(s) with a second result");
    add(o.fixed_writes_accepted > 0, std::to_string(o.fixed_writes_accepted) +
                                         " write(s) to a read-only tag answered without an exception");
    add(o.stalls_late > 0,
        std::to_string(o.stalls_late) + " misbehaving client(s) not dropped within kvgate's limits");
    // Modbus and MQTT are judged apart, so one pull of the line can count in both findings.
    add(o.stale_late > 0, std::to_string(o.stale_late) +
                              " pull(s) of the line where a tag showed stale on "
                              "Modbus later than three of its intervals");
    add(o.mqtt_stale_late > 0,
        std::to_string(o.mqtt_stale_late) +
            " pull(s) of the line where a tag was published stale later than three of its "
            "intervals");
    add(o.not_recovered > 0,
        std::to_string(o.not_recovered) + " restore(s) of the line after which tags stayed stale");
    // A figure of 0 is taken as not measured and leaves the rule out. The allowance is added to
    // the settled size rather than the sizes subtracted, because these are unsigned and a process
    // that shrank would wrap to a huge growth.
    add(judge_rss && o.rss_settled_kb > 0 && o.rss_end_kb > 0 &&
            o.rss_end_kb > o.rss_settled_kb + rss_allowance_kb(o.rss_settled_kb),
        "kvgate's resident set grew from " + std::to_string(o.rss_settled_kb) + " KiB after the warm-up to " +
            std::to_string(o.rss_end_kb) + " KiB");
    // No allowance here: one descriptor more at the end than at the start is a finding, while a
    // peak in between is not. A start of 0 leaves the rule out.
    add(o.fds_start > 0 && o.fds_end > o.fds_start,
        "kvgate's open descriptors went from " + std::to_string(o.fds_start) + " to " +
            std::to_string(o.fds_end) + " (quiet at start and end)");
    // Judged like the descriptors, with no allowance.
    add(o.threads_start > 0 && o.threads_end > o.threads_start,
        "kvgate's threads went from " + std::to_string(o.threads_start) + " to " +
            std::to_string(o.threads_end) + " (quiet at start and end)");
    return f;
}

nlohmann::json report_json(const SoakSettings& s, const SoakOutcome& o) {
    using nlohmann::json;
    // Made an object from the start, so a run without exceptions writes {} and not null. JSON keys
    // are text, so code 2 becomes "2", in decimal, where the text report prints 0x02.
    json exceptions = json::object();
    for (const auto& [code, count] : o.modbus_exceptions) exceptions[std::to_string(code)] = count;
    json not_held = json::object();
    // The distinct counts are matched to the classes by index; a class past the end of that list
    // gets 0.
    for (size_t k = 0; k < o.not_held.size(); ++k) {
        not_held[o.not_held[k].first] = {
            {"served", o.not_held[k].second},
            {"distinct", k < o.not_held_distinct.size() ? o.not_held_distinct[k] : 0}};
    }
    const std::vector<std::string> f = findings(o, s.judge_rss);
    // The library turns a braced list into an object only when each item is a pair that starts
    // with a string; one item of another shape makes the whole list an array. The set-up error,
    // the hang's description and the signal number have no key of their own and show only within
    // the findings.
    return json{
        {"settings",
         {{"seconds", s.seconds},
          {"seed", s.seed},
          {"faults_per_million", s.fault_per_million},
          {"fault_kinds", s.fault_kinds.empty() ? "all" : s.fault_kinds},
          {"deliver", s.deliver.empty() ? "byte" : s.deliver},
          {"baud", s.baud},
          {"timeout_ms", s.timeout_ms},
          {"retries", s.retries},
          {"poll_ms", s.poll_ms},
          {"line_every_s", s.line_every_s},
          {"line_down_s", s.line_down_s},
          {"broker_every_s", s.broker_every_s},
          {"sets_per_second", s.sets_per_second},
          {"burst_every_s", s.burst_every_s},
          {"clients",
           {{"writers", s.writers},
            {"readers", s.readers},
            {"flooders", s.flooders},
            {"stallers", s.stallers}}},
          {"tags", s.tags},
          {"elements", s.elements},
          {"resident_set_judged", s.judge_rss}}},
        {"elapsed_ms", o.elapsed_ms},
        {"line", {{"pulls", o.pulls}, {"kv_sim_bad_exits", o.sim_bad_exits}}},
        {"broker_restarts", o.broker_restarts},
        {"memory",
         {{"checks", o.memory_checks},
          {"elements_compared", o.elements_compared},
          {"matched", o.elements_matched},
          {"resolved", o.elements_resolved},
          {"writes_lost", o.writes_lost},
          {"examples", o.lost_examples}}},
        {"modbus",
         {{"requests", o.modbus_requests},
          {"answered", o.modbus_answered},
          {"exceptions", exceptions},
          {"no_answer", o.modbus_no_answer},
          {"connections", o.modbus_connections},
          {"connects_refused", o.modbus_connects_refused},
          {"writes_acknowledged", o.writes_acknowledged},
          {"writes_failed", o.writes_failed},
          {"writes_abandoned", o.writes_abandoned},
          {"writes_refused", o.writes_refused},
          {"read_only_writes_refused", o.fixed_writes_refused},
          {"read_only_writes_accepted", o.fixed_writes_accepted},
          {"floods", o.floods},
          {"stalls", o.stalls},
          {"stalls_dropped", o.stalls_dropped},
          {"stalls_late", o.stalls_late}}},
        {"served",
         {{"values_checked", o.values_checked},
          {"never_held", not_held},
          {"detectable", o.not_held_detectable},
          {"undetectable", o.not_held_undetectable},
          {"distinct_detectable", o.distinct_detectable},
          {"distinct_undetectable", o.distinct_undetectable},
          {"examples", o.not_held_examples}}},
        {"mqtt",
         {{"messages", o.mqtt_messages},
          {"values", o.mqtt_values},
          {"stale_marks", o.mqtt_stale_marks},
          {"online", o.mqtt_online},
          {"offline", o.mqtt_offline},
          {"offline_while_broker_up", o.mqtt_offline_while_up},
          {"connects", o.mqtt_connects},
          {"sets_sent", o.sets.sent},
          {"sets_not_sent", o.sets_not_sent},
          {"sets_strict", o.sets.strict},
          {"results_ok", o.sets.results_ok},
          {"results_error", o.sets.results_error},
          {"strict_missing", o.sets.strict_missing},
          {"strict_repeated", o.sets.strict_repeated},
          {"caught_answered", o.sets.caught_answered},
          {"caught_unanswered", o.sets.caught_unanswered},
          {"caught_repeated", o.sets.caught_repeated},
          {"stray_results", o.sets.stray},
          {"slowest_result_ms", o.sets.slowest_ms}}},
        {"stale",
         {{"pulls_timed", o.stale_pulls},
          {"in_time", o.stale_in_time},
          {"late", o.stale_late},
          {"worst_ms", o.stale_worst_ms},
          {"limit_ms", o.stale_limit_ms},
          {"mqtt_timed", o.mqtt_stale_measured},
          {"mqtt_late", o.mqtt_stale_late},
          {"mqtt_worst_ms", o.mqtt_stale_worst_ms},
          {"mqtt_limit_ms", o.mqtt_stale_limit_ms},
          {"recovered", o.recovered},
          {"not_recovered", o.not_recovered},
          {"recovery_worst_ms", o.recovery_worst_ms}}},
        {"kvgate",
         {{"rss_start_kb", o.rss_start_kb},
          {"rss_settled_kb", o.rss_settled_kb},
          {"rss_end_kb", o.rss_end_kb},
          {"rss_max_kb", o.rss_max_kb},
          {"fds_start", o.fds_start},
          {"fds_end", o.fds_end},
          {"fds_max", o.fds_max},
          {"threads_start", o.threads_start},
          {"threads_end", o.threads_end},
          {"threads_max", o.threads_max},
          {"samples", o.samples},
          {"crashed", o.crashed},
          {"hung", o.hung},
          {"stop_exit", o.stop_exit},
          {"stop_ms", o.stop_ms},
          {"line_requests_done", o.line_requests_done},
          {"line_requests_failed", o.line_requests_failed},
          {"writes_done", o.gateway_writes_done},
          {"writes_failed", o.gateway_writes_failed},
          {"writes_partial", o.gateway_writes_partial},
          {"overruns", o.overruns},
          {"log_warnings", o.gateway_warnings}}},
        {"findings", f},
        {"clean", f.empty()},
    };
}

std::string report_text(const SoakSettings& s, const SoakOutcome& o) {
    std::string out;
    char line[512];
    // Each call writes at most 511 characters and cuts the rest, its newline included, so long
    // output needs several calls. The arguments pass through C varargs: strings must go in as
    // c_str(), and each type must fit its format.
    auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        out += line;
    };
    using ull = unsigned long long;
    // The time is what the run took, not the seconds asked for. The casts to ull make the 64-bit
    // figures fit %llu also on platforms where uint64_t is unsigned long.
    add("kvgate-soak: %.1f s, seed %llu, %u faults per million replies (%s), %u baud (delivery %s), time-out "
        "%u ms, "
        "%u retries\n",
        static_cast<double>(o.elapsed_ms) / 1000.0, static_cast<ull>(s.seed), s.fault_per_million,
        s.fault_kinds.empty() ? "all kinds" : s.fault_kinds.c_str(), s.baud,
        s.deliver.empty() ? "byte" : s.deliver.c_str(), s.timeout_ms, s.retries);
    add("  %u tags (%u elements) polled every %u ms; %u writers, %u readers, %u flooders, %u stallers; "
        "%.1f MQTT sets a second, a burst every %u s\n",
        s.tags, s.elements, s.poll_ms, s.writers, s.readers, s.flooders, s.stallers, s.sets_per_second,
        s.burst_every_s);
    // The report goes on after a failed set-up and prints the figures as they stand.
    if (!o.setup_error.empty()) add("setup failed: %s\n", o.setup_error.c_str());
    add("line pulled %llu times (down %u s each, every %u s); broker restarted %llu times; kv-sim bad exits "
        "%llu\n",
        static_cast<ull>(o.pulls), s.line_down_s, s.line_every_s, static_cast<ull>(o.broker_restarts),
        static_cast<ull>(o.sim_bad_exits));
    // Of these figures only the last is a finding. An element settled among possible values is one
    // whose writes left more than one value open.
    add("kv-sim's memory checked %llu times: %llu elements compared, %llu known and held, %llu settled among "
        "possible values, %llu holding none of them\n",
        static_cast<ull>(o.memory_checks), static_cast<ull>(o.elements_compared),
        static_cast<ull>(o.elements_matched), static_cast<ull>(o.elements_resolved),
        static_cast<ull>(o.writes_lost));
    for (const std::string& example : o.lost_examples) add("    %s\n", example.c_str());
    add("Modbus: %llu requests, %llu answered, %llu without an answer; %llu connections, %llu refused\n",
        static_cast<ull>(o.modbus_requests), static_cast<ull>(o.modbus_answered),
        static_cast<ull>(o.modbus_no_answer), static_cast<ull>(o.modbus_connections),
        static_cast<ull>(o.modbus_connects_refused));
    // The code goes in without a cast, so it must be of a type that varargs pass as an int for
    // %02X to read it.
    for (const auto& [code, count] : o.modbus_exceptions)
        add("  exception 0x%02X: %llu\n", code, static_cast<ull>(count));
    add("  writes: %llu acknowledged, %llu failed (0x04 or no answer), %llu left before the answer, %llu "
        "refused\n",
        static_cast<ull>(o.writes_acknowledged), static_cast<ull>(o.writes_failed),
        static_cast<ull>(o.writes_abandoned), static_cast<ull>(o.writes_refused));
    add("  writes to read-only tags: %llu refused, %llu accepted\n", static_cast<ull>(o.fixed_writes_refused),
        static_cast<ull>(o.fixed_writes_accepted));
    add("  floods %llu; misbehaving clients %llu, dropped in time %llu, not dropped %llu\n",
        static_cast<ull>(o.floods), static_cast<ull>(o.stalls), static_cast<ull>(o.stalls_dropped),
        static_cast<ull>(o.stalls_late));
    add("MQTT: %llu messages (%llu values, %llu stale marks), online %llu, offline %llu (%llu while the "
        "broker ran), "
        "%llu connects\n",
        static_cast<ull>(o.mqtt_messages), static_cast<ull>(o.mqtt_values),
        static_cast<ull>(o.mqtt_stale_marks), static_cast<ull>(o.mqtt_online),
        static_cast<ull>(o.mqtt_offline), static_cast<ull>(o.mqtt_offline_while_up),
        static_cast<ull>(o.mqtt_connects));
    // SetTracker takes a set out of the strict count when the path goes down while it waits. With
    // 100 sent, 3 of them while the path was down and 2 caught waiting, 95 are strict.
    add("  sets: %llu sent (%llu not taken by the client library), %llu with the path up throughout: %llu "
        "without a "
        "result, %llu with a second\n",
        static_cast<ull>(o.sets.sent), static_cast<ull>(o.sets_not_sent), static_cast<ull>(o.sets.strict),
        static_cast<ull>(o.sets.strict_missing), static_cast<ull>(o.sets.strict_repeated));
    // A caught set with three results counts once as answered and twice as a repeat. The slowest
    // time covers strict and caught sets alike.
    add("  caught by a broker restart: %llu answered, %llu unanswered, %llu repeats; results ok %llu, error "
        "%llu, "
        "stray %llu; slowest %llu ms\n",
        static_cast<ull>(o.sets.caught_answered), static_cast<ull>(o.sets.caught_unanswered),
        static_cast<ull>(o.sets.caught_repeated), static_cast<ull>(o.sets.results_ok),
        static_cast<ull>(o.sets.results_error), static_cast<ull>(o.sets.stray),
        static_cast<ull>(o.sets.slowest_ms));
    // The two numbers differ when polling serves the same wrong value again: one bad value seen 40
    // times for one element prints as 40, 1.
    add("values served or published and checked: %llu; never held by the controller (times served, distinct "
        "element and value):\n",
        static_cast<ull>(o.values_checked));
    for (size_t k = 0; k < o.not_held.size(); ++k) {
        const std::string& name = o.not_held[k].first;
        // The note is chosen by the class's printed name, so a change to that name must be made
        // here too, or the note silently disappears. The column of 15 fits that name's 14
        // characters.
        add("  %-15s %llu, %llu%s\n", name.c_str(), static_cast<ull>(o.not_held[k].second),
            static_cast<ull>(k < o.not_held_distinct.size() ? o.not_held_distinct[k] : 0),
            name == "digit_in_range"
                ? "  (a digit into another digit, in range: no check sees it without a checksum)"
                : "");
    }
    // The first pair sums up what findings() judges; the second is for information.
    add("detectable values never held: %llu (%llu distinct); undetectable: %llu (%llu distinct)\n",
        static_cast<ull>(o.not_held_detectable), static_cast<ull>(o.distinct_detectable),
        static_cast<ull>(o.not_held_undetectable), static_cast<ull>(o.distinct_undetectable));
    for (const std::string& example : o.not_held_examples) add("    %s\n", example.c_str());
    add("stale after a pull: timed %llu, every tag in time %llu, late %llu; worst %llu ms (limit %llu ms)\n",
        static_cast<ull>(o.stale_pulls), static_cast<ull>(o.stale_in_time), static_cast<ull>(o.stale_late),
        static_cast<ull>(o.stale_worst_ms), static_cast<ull>(o.stale_limit_ms));
    // Fewer pulls may be timed here than on Modbus, as only those with the broker up throughout
    // count.
    add("  on MQTT: timed %llu, late %llu; worst %llu ms (limit %llu ms)\n",
        static_cast<ull>(o.mqtt_stale_measured), static_cast<ull>(o.mqtt_stale_late),
        static_cast<ull>(o.mqtt_stale_worst_ms), static_cast<ull>(o.mqtt_stale_limit_ms));
    add("  good again after a restore: %llu, not %llu; worst %llu ms\n", static_cast<ull>(o.recovered),
        static_cast<ull>(o.not_recovered), static_cast<ull>(o.recovery_worst_ms));
    // Growth is judged from the size after the warm-up, not from the start, and the maxima are not
    // judged at all.
    add("kvgate: RSS %llu KiB at start, %llu KiB after the warm-up, %llu KiB at end (max %llu); descriptors "
        "%llu at "
        "start, %llu at end (max %llu); threads %llu, %llu (max %llu); %llu samples\n",
        static_cast<ull>(o.rss_start_kb), static_cast<ull>(o.rss_settled_kb), static_cast<ull>(o.rss_end_kb),
        static_cast<ull>(o.rss_max_kb), static_cast<ull>(o.fds_start), static_cast<ull>(o.fds_end),
        static_cast<ull>(o.fds_max), static_cast<ull>(o.threads_start), static_cast<ull>(o.threads_end),
        static_cast<ull>(o.threads_max), static_cast<ull>(o.samples));
    // No finding rests on these figures, so failed requests, overruns and warnings leave the
    // result as it is.
    add("  line requests %llu done, %llu failed; writes %llu done, %llu failed, %llu partly; overruns %llu; "
        "%llu warnings logged\n",
        static_cast<ull>(o.line_requests_done), static_cast<ull>(o.line_requests_failed),
        static_cast<ull>(o.gateway_writes_done), static_cast<ull>(o.gateway_writes_failed),
        static_cast<ull>(o.gateway_writes_partial), static_cast<ull>(o.overruns),
        static_cast<ull>(o.gateway_warnings));
    // The exit status and the time are printed after a crash or a hang too, so read them together
    // with the first two numbers.
    add("  crashes %d, hangs %d; stopped on SIGTERM with exit status %d in %llu ms (limit %llu ms)\n",
        o.crashed ? 1 : 0, o.hung ? 1 : 0, o.stop_exit, static_cast<ull>(o.stop_ms),
        static_cast<ull>(o.stop_limit_ms));
    // Said openly, so that a clean result is not read as proof that memory use stayed flat.
    if (!s.judge_rss) add("  (the resident set is not judged: --no-rss-check)\n");
    const std::vector<std::string> f = findings(o, s.judge_rss);
    for (const std::string& finding : f) add("FINDING: %s\n", finding.c_str());
    // The verdict is the last line, after the findings it rests on, and is worded the same for one
    // finding or many.
    add("%s\n", f.empty() ? "result: clean" : "result: FINDINGS");
    return out;
}

}  // namespace kvgatesoak
