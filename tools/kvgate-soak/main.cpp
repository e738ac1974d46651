// kvgate-soak: kvgate under faults for as long as asked, with kv-sim on its
// line, a mosquitto broker and clients that misbehave, all on loopback;
// every answer checked against shadows of the controller's memory.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "client/module_loader.h"
#include "client/platform.h"
#include "soak_plan.h"
#include "soak_run.h"

namespace {

constexpr int ExitClean = 0;
constexpr int ExitRuntime = 1;  // kv-sim, the broker or kvgate could not be set up
constexpr int ExitUsage = 2;
constexpr int ExitFindings = 3;

std::atomic<bool> interrupted{false};

void on_interrupt(int) {
    interrupted.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    kvgatesoak::RunOptions o;
    kvgatesoak::SoakSettings& s = o.settings;
    s.seconds = 120;
    s.baud = 115200;
    s.timeout_ms = 100;
    s.retries = 3;
    s.poll_ms = 500;
    s.line_every_s = 40;
    s.line_down_s = 6;
    s.broker_every_s = 50;
    s.sets_per_second = 4;
    s.burst_every_s = 25;
    s.writers = 3;
    s.readers = 3;
    s.flooders = 2;
    s.stallers = 2;
    double fault_percent = 5.0;
    bool json = false;
    const std::string bin = kvclient::platform::executable_directory();
    o.kvgate = bin + "/kvgate";
    o.kv_sim = bin + "/kv-sim";
    o.mosquitto = "/usr/sbin/mosquitto";

    CLI::App app{
        "Soaks kvgate: kv-sim on its line with random faults, the line pulled and restored, a mosquitto "
        "broker "
        "restarted now and then, Modbus clients that read, write, flood, stall and go away, MQTT sets at a "
        "steady "
        "rate with bursts, all on 127.0.0.1. Checks that every MQTT set gets one result, every acknowledged "
        "write "
        "is in kv-sim's memory, no value served or published was never held, stale shows within three "
        "intervals, "
        "kvgate's memory and descriptors stay flat, and that it neither crashes nor hangs. Exit status: 0 "
        "clean, "
        "1 set-up failure, 2 usage, 3 findings."};
    app.add_option("--seconds,-s", s.seconds, "How long to run")
        ->check(CLI::Range(10u, 604800u))
        ->capture_default_str();
    app.add_option("--seed", s.seed, "Seed of the traffic and of kv-sim's faults")->capture_default_str();
    app.add_option("--fault-percent", fault_percent, "Replies with a random fault, in per cent")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    app.add_option("--fault-kinds", s.fault_kinds, "kv-sim's --fault-kinds (default: every kind)");
    app.add_option("--deliver", s.deliver,
                   "kv-sim's --deliver: how the line hands reply bytes over (default: byte)");
    app.add_option("--baud", s.baud, "The line's rate")
        ->check(CLI::IsMember({9600, 19200, 38400, 57600, 115200}))
        ->capture_default_str();
    app.add_option("--timeout-ms", s.timeout_ms, "kvgate's line.timeout_ms")
        ->check(CLI::Range(20u, 5000u))
        ->capture_default_str();
    app.add_option("--retries", s.retries, "kvgate's line.retries")
        ->check(CLI::Range(0u, 10u))
        ->capture_default_str();
    app.add_option("--poll-ms", s.poll_ms, "The written tags' interval (read-only ones: twice it)")
        ->check(CLI::Range(100u, 10000u))
        ->capture_default_str();
    app.add_option("--line-every", s.line_every_s, "Pull the line every this many seconds (0: never)")
        ->capture_default_str();
    app.add_option("--line-down", s.line_down_s, "Seconds the line stays pulled")
        ->check(CLI::Range(3u, 600u))
        ->capture_default_str();
    app.add_option("--broker-every", s.broker_every_s,
                   "Restart the broker every this many seconds (0: never)")
        ->capture_default_str();
    app.add_option("--sets-per-second", s.sets_per_second, "Steady MQTT sets")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    app.add_option("--burst-every", s.burst_every_s,
                   "A two-second burst of sets every this many seconds (0: none)")
        ->capture_default_str();
    app.add_option("--writers", s.writers, "Modbus writers")
        ->check(CLI::Range(1u, 8u))
        ->capture_default_str();
    app.add_option("--readers", s.readers, "Modbus readers")
        ->check(CLI::Range(0u, 8u))
        ->capture_default_str();
    app.add_option("--flooders", s.flooders, "Modbus flooders")
        ->check(CLI::Range(0u, 8u))
        ->capture_default_str();
    app.add_option("--stallers", s.stallers, "Clients that stall or send garbage")
        ->check(CLI::Range(0u, 8u))
        ->capture_default_str();
    app.add_option("--hang-seconds", o.hang_seconds, "No answer (or no line request) for this long is a hang")
        ->check(CLI::Range(5u, 3600u))
        ->capture_default_str();
    app.add_option("--progress", o.progress_seconds,
                   "Print the figures so far to stderr every this many seconds");
    app.add_option("--kvgate", o.kvgate, "The kvgate program")->capture_default_str();
    app.add_option("--kv-sim", o.kv_sim, "The kv-sim program")->capture_default_str();
    app.add_option("--mosquitto", o.mosquitto, "The mosquitto broker")->capture_default_str();
    app.add_flag("--keep", o.keep, "Keep the scratch folder (logs, memory files); kept anyway on findings");
    bool no_rss_check = false;
    app.add_flag(
        "--no-rss-check", no_rss_check,
        "Do not judge kvgate's resident set: for a kvgate built with a sanitizer, whose quarantine keeps "
        "freed memory");
    app.add_flag("--json", json, "Print the report as one JSON document");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? ExitClean : ExitUsage;
    }
    s.judge_rss = !no_rss_check;
    s.fault_per_million = static_cast<uint32_t>(std::lround(fault_percent * 10000.0));
    const kvgatesoak::SoakPlan plan = kvgatesoak::make_plan(s.writers, s.poll_ms, s.seed);
    s.tags = static_cast<uint32_t>(plan.tags.size());
    s.elements = static_cast<uint32_t>(plan.elements);

    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::string kept;
    const kvgatesoak::SoakOutcome outcome = kvgatesoak::run_soak(o, interrupted, kept);
    if (json) {
        nlohmann::json report = kvgatesoak::report_json(s, outcome);
        report["scratch_kept"] = kept;
        std::printf("%s\n", report.dump(2).c_str());
    } else {
        std::fputs(kvgatesoak::report_text(s, outcome).c_str(), stdout);
        if (!kept.empty()) std::printf("logs and memory files kept in %s\n", kept.c_str());
    }
    if (std::fflush(stdout) != 0) return ExitRuntime;
    if (!outcome.setup_error.empty()) {
        std::fprintf(stderr, "kvgate-soak: %s\n", outcome.setup_error.c_str());
        return ExitRuntime;
    }
    return kvgatesoak::findings(outcome, s.judge_rss).empty() ? ExitClean : ExitFindings;
}
