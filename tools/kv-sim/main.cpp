// kv-sim: the controller simulator on a pseudo-terminal. A host opens the
// printed slave path as its serial port.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "baud_rates.h"
#include "frame_log.h"
#include "link_path.h"
#include "pseudo_terminal.h"
#include "save_path.h"
#include "seed_option.h"
#include "serve_loop.h"
#include "sim/memory_file.h"
#include "sim/simulator.h"

#ifndef KV_SIM_VERSION
#define KV_SIM_VERSION "unknown"
#endif

namespace {

// Exit codes: 0 a clean end (also on SIGINT, SIGTERM and SIGHUP), 1 a
// runtime failure, 2 a usage error.
constexpr int ExitRuntime = 1;
constexpr int ExitUsage = 2;

std::atomic<bool> stop_requested{false};

void on_stop_signal(int) {
    stop_requested.store(true);
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Closing the terminal kv-sim runs in ends it as cleanly as SIGTERM.
    ::sigaction(SIGHUP, &action, nullptr);
}

bool read_file(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

struct Options {
    std::string memory_file, save_file, log_file, link, seed = "1";
    uint32_t fixed_rate = 0;
    kv::sim::Settings settings;
    std::vector<std::string> fault_kinds;
    std::vector<std::string> absent;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{
        "Serves a simulated KV-1000 controller on a pseudo-terminal. Prints the terminal's path on "
        "stdout; a host opens it as its serial port. The controller listens at 9600 baud after start "
        "and after a break (the host's step to 600 baud), and follows the speed command."};
    app.add_option("--memory", o.memory_file, "Initial memory file (format: docs/simulator.md)")
        ->check(CLI::ExistingFile);
    app.add_option("--save", o.save_file, "Write the memory to this file on exit");
    app.set_version_flag("--version", "kv-sim " KV_SIM_VERSION);
    app.add_option("--fixed-rate", o.fixed_rate,
                   "Listen at this rate only, through breaks and speed commands: 1200, 1800, 2400, 4800, "
                   "9600, 19200, 38400, 57600 or 115200")
        ->check(CLI::IsMember(
            std::vector<uint32_t>(std::begin(kv::kvsim::fixed_rates), std::end(kv::kvsim::fixed_rates))));
    app.add_option("--turnaround-us", o.settings.turnaround_us,
                   "Delay from a command's CR to its reply, in microseconds")
        ->capture_default_str();
    app.add_option("--fault-rate", o.settings.faults.per_million, "Random faults per million replies")
        ->check(CLI::Range(0u, 1'000'000u))
        ->capture_default_str();
    app.add_option("--seed", o.seed, "Seed of the random faults, 0 to 18446744073709551615")
        ->check(
            [](const std::string& text) {
                uint64_t seed;
                return kv::kvsim::parse_seed(text, &seed)
                           ? std::string()
                           : std::string("expected an unsigned number from 0 to 18446744073709551615");
            },
            "SEED")
        ->capture_default_str();
    app.add_option("--fault-kinds", o.fault_kinds,
                   "Kinds random faults choose from: noise,drop,truncate,corrupt,extra,delay,error "
                   "(default: all)")
        ->delimiter(',');
    app.add_option("--fault-delay-us", o.settings.faults.delay_us, "Extra delay of a delay fault")
        ->capture_default_str();
    app.add_option("--error-digits", o.settings.faults.error_digits,
                   "Digits that random error faults choose from")
        ->check(
            [](const std::string& digits) {
                bool ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
                return ok ? std::string() : std::string("expected one or more of the digits 0 to 9");
            },
            "DIGITS")
        ->capture_default_str();
    app.add_option("--absent", o.absent,
                   "Numbers this controller does not have (a model with less memory): DM65000 or "
                   "DM65000-DM65534; every command that takes one in gets E0. May be given more than once")
        ->check(
            [](const std::string& text) {
                kv::sim::AbsentRange range;
                return kv::sim::parse_absent_range(text, &range)
                           ? std::string()
                           : std::string(
                                 "expected a device number or a range of one device, such as "
                                 "DM65000-DM65534");
            },
            "RANGE");
    app.add_option("--log", o.log_file, "Log every frame to this file; - for stderr");
    app.add_option("--link", o.link, "Make this path a symlink to the terminal (never replaces a file)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; every usage error with one code.
        return app.exit(e) == 0 ? 0 : ExitUsage;
    }

    o.settings.fixed_rate = o.fixed_rate;
    for (const std::string& text : o.absent) {
        kv::sim::AbsentRange range;
        kv::sim::parse_absent_range(text, &range);
        o.settings.absent.push_back(range);
    }
    kv::kvsim::parse_seed(o.seed, &o.settings.faults.seed);
    if (!o.fault_kinds.empty()) {
        o.settings.faults.kinds = 0;
        for (const std::string& name : o.fault_kinds) {
            kv::sim::FaultKind kind;
            if (!kv::sim::fault_from_name(name, &kind) || kind == kv::sim::FaultKind::None) {
                std::fprintf(stderr, "kv-sim: --fault-kinds: unknown kind \"%s\"\n", name.c_str());
                return ExitUsage;
            }
            o.settings.faults.kinds |= kv::sim::fault_bit(kind);
        }
    }

    std::string error;
    if (!o.save_file.empty() && !kv::kvsim::save_path_writable(o.save_file, &error)) {
        std::fprintf(stderr, "kv-sim: %s\n", error.c_str());
        return ExitRuntime;
    }

    kv::sim::Simulator simulator(o.settings);
    if (!o.memory_file.empty()) {
        std::string text;
        if (!read_file(o.memory_file, &text)) {
            std::fprintf(stderr, "kv-sim: cannot read %s\n", o.memory_file.c_str());
            return ExitRuntime;
        }
        if (!kv::sim::load_memory_text(text, simulator.memory(), &error)) {
            std::fprintf(stderr, "kv-sim: %s: %s\n", o.memory_file.c_str(), error.c_str());
            return ExitRuntime;
        }
    }

    std::FILE* log = nullptr;
    if (o.log_file == "-") {
        log = stderr;
    } else if (!o.log_file.empty()) {
        log = std::fopen(o.log_file.c_str(), "a");
        if (log == nullptr) {
            std::fprintf(stderr, "kv-sim: cannot open log %s\n", o.log_file.c_str());
            return ExitRuntime;
        }
    }
    kv::kvsim::FrameLog frame_log(log);
    if (log != nullptr) simulator.set_event_sink([&](const kv::sim::Event& e) { frame_log.record(e); });

    install_stop_handlers();
    kv::kvsim::PseudoTerminal pty;
    if (!pty.open(&error)) {
        std::fprintf(stderr, "kv-sim: %s\n", error.c_str());
        return ExitRuntime;
    }
    kv::kvsim::LinkPath link;
    if (!o.link.empty() && !link.create(o.link, pty.slave_path(), &error)) {
        std::fprintf(stderr, "kv-sim: %s\n", error.c_str());
        return ExitRuntime;
    }
    std::printf("%s\n", pty.slave_path().c_str());
    std::fflush(stdout);

    int status = kv::kvsim::serve(pty, simulator, stop_requested);

    link.remove();
    if (!o.save_file.empty()) {
        std::ofstream out(o.save_file, std::ios::binary | std::ios::trunc);
        out << kv::sim::save_memory_text(simulator.memory());
        if (!out) {
            std::fprintf(stderr, "kv-sim: cannot write %s\n", o.save_file.c_str());
            status = ExitRuntime;
        }
    }
    if (log != nullptr && log != stderr) std::fclose(log);
    return status;
}
