// kv-soak: write and read-back traffic through the real driver module and
// libPelkor.so against a kv-sim with random faults, checked against a
// shadow of what the controller must hold.

#include <CLI/CLI.hpp>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "client/module_loader.h"
#include "client/platform.h"
#include "client/sim_process.h"
#include "report.h"
#include "sim/delivery.h"
#include "sim/faults.h"
#include "soak/interrupt.h"
#include "supervisor.h"
#include "traffic.h"
#include "virtual_line.h"

namespace {

// Exit codes.
constexpr int ExitClean = 0;
constexpr int ExitRuntime = 1;  // kv-sim, the modules or the port could not be set up
constexpr int ExitUsage = 2;
constexpr int ExitFindings = 3;  // a detectable silent corruption, a boundary fault, a request beyond its
                                 // time-out and retries (--virtual), a crash or a hang

void copy_text(char* to, size_t size, const std::string& text) {
    // Cuts the text to size - 1 characters and ends it with a zero byte, so a long loader message
    // cannot run past a fixed field of the counters. The "%s" keeps a per cent sign in the text
    // from being taken as a format.
    std::snprintf(to, size, "%s", text.c_str());
}

// The initial values are the option defaults that --help shows. An empty fault_kinds means all
// kinds, and an empty sim_log means that no --log is passed on.
struct Options {
    uint64_t requests = 0, seconds = 0, seed = 1;
    uint32_t baud = 115200, timeout_ms = 100, retries = 3, hang_seconds = 60, progress_seconds = 0;
    double fault_percent = 5.0;
    std::string fault_kinds, deliver = "byte";
    std::string sim_program, driver, host_library, sim_log;
    bool json = false, virtual_time = false;
};

// One per cent is 10,000 per million, so the default 5.0 gives 50000 and the upper limit of 100
// gives 1000000. Rounding matters because a product such as 0.07 * 10000.0 need not be exact, and
// a plain cast would drop one if it fell just short.
uint32_t fault_per_million(const Options& o) {
    return static_cast<uint32_t>(std::lround(o.fault_percent * 10000.0));
}

// The narrowing casts lose nothing: the option checks in main hold the time-out to 1..65535 and
// the retries to 1..255. Widening either range there means widening the field here too.
kvsoak::TrafficSettings traffic_settings(const Options& o) {
    kvsoak::TrafficSettings settings;
    settings.seed = o.seed;
    settings.requests = o.requests;
    settings.seconds = o.seconds;
    settings.timeout_ms = static_cast<uint16_t>(o.timeout_ms);
    settings.retries = static_cast<uint8_t>(o.retries);
    return settings;
}

// The worker: loads the modules, opens kv-sim's terminal and runs the
// traffic. Runs in the supervised child.
int run_worker(const Options& o, const std::string& port_path, kvsoak::Counters& counters) {
    // The host library first and globally, so that the driver module binds
    // its imports to that copy; of the driver, the soak calls only the
    // exports that carry out requests.
    kvclient::HostApi host;
    kvclient::DriverApi driver;
    kvclient::LoadResult loaded = kvclient::load_host_library(o.host_library, host);
    // These four functions are the ones this worker calls itself, so a library that lacks one ends
    // as a set-up error and not as a call through a null pointer. Replacing `loaded` also makes
    // the next step skip the driver module.
    if (loaded.ok && (host.pelkor_default_settings == nullptr || host.pelkor_open_port == nullptr ||
                      host.pelkor_close_port == nullptr || host.pelkor_last_error == nullptr)) {
        loaded = {false, "the host library " + host.path +
                             " lacks pelkor_default_settings, pelkor_open_port, pelkor_close_port or "
                             "pelkor_last_error"};
    }
    if (loaded.ok) loaded = kvclient::load_driver_module(o.driver, driver, kvclient::DriverExports::Requests);
    if (!loaded.ok) {
        // The text goes into the shared counters because the worker's own strings end with its
        // process; report() prints it from there in the supervisor.
        copy_text(counters.setup_error, sizeof counters.setup_error, loaded.error);
        return ExitRuntime;
    }
    PelkorPortSettings settings{};
    // The defaults come first, since they fill the settings and would overwrite a rate set
    // earlier.
    host.pelkor_default_settings(&settings);
    settings.baud_rate = o.baud;
    uint32_t port = 0;
    if (host.pelkor_open_port(port_path.c_str(), &settings, &port) != PELKOR_OK) {
        copy_text(counters.setup_error, sizeof counters.setup_error,
                  "cannot open " + port_path + ": " + host.pelkor_last_error());
        return ExitRuntime;
    }
    // The traffic gets the stop flag that lies in the shared counters, so the supervisor can end
    // the run from its own process.
    kvsoak::Traffic traffic(driver, port, traffic_settings(o), counters, counters.stop);
    if (!traffic.install_trace()) {
        copy_text(counters.setup_error, sizeof counters.setup_error,
                  "the driver refused the packet-trace option");
        return ExitRuntime;
    }
    // Taken once the modules are loaded and the port is open, so that growth between the two
    // figures comes from the traffic and not from the set-up.
    counters.rss_start_kb = kvsoak::resident_kb();
    traffic.run();
    counters.rss_end_kb = kvsoak::resident_kb();
    // The driver is told while the port is still open; closing comes last.
    driver.notify_communication_close();
    host.pelkor_close_port(port);
    // Says only that the traffic ran to its end. Corruptions and other findings stay in the
    // counters, and findings() judges them later.
    return ExitClean;
}

// The worker of --virtual: the driver and the simulator in this process,
// on the virtual host.
int run_virtual_worker(const Options& o, kvsoak::Counters& counters) {
    kv::sim::Settings settings;
    settings.faults.per_million = fault_per_million(o);
    settings.faults.seed = o.seed;
    if (!o.fault_kinds.empty()) {
        // The result can be ignored because the option check in main has already passed the same
        // text through this parser. Without --fault-kinds the simulator's own default set stays in
        // place.
        std::string ignored;
        kv::sim::parse_fault_kinds(o.fault_kinds, &settings.faults.kinds, &ignored);
    }
    std::string ignored;
    // A mode given on the command line has been through this parser as well; otherwise the text is
    // the default "byte".
    kv::sim::parse_delivery(o.deliver, &settings.delivery, &ignored);
    // Below 9600 the driver talks at the configured rate from the start, as
    // kv-sim's --fixed-rate has it.
    if (o.baud < 9600) settings.fixed_rate = o.baud;
    // Declared before the traffic that uses its driver, so that it is destroyed after it.
    kvsoak::VirtualLine line(settings, o.baud, counters);
    kvsoak::Traffic traffic(line.driver(), kvsoak::VirtualLine::Port, traffic_settings(o), counters,
                            counters.stop);
    if (!traffic.install_trace()) {
        copy_text(counters.setup_error, sizeof counters.setup_error,
                  "the driver refused the packet-trace option");
        return ExitRuntime;
    }
    // The simulator lives in this process here, so its memory is part of both figures, unlike in
    // run_worker.
    counters.rss_start_kb = kvsoak::resident_kb();
    traffic.run();
    counters.rss_end_kb = kvsoak::resident_kb();
    return ExitClean;
}

// Prints the report; the exit status.
int report(const Options& o, const kvsoak::RunSettings& s, const kvsoak::Counters& counters,
           const kvsoak::WorkerEnd& end, int sim_exit) {
    if (o.json)
        std::printf("%s\n", kvsoak::report_json(s, counters, end, sim_exit).dump(2).c_str());
    else
        std::fputs(kvsoak::report_text(s, counters, end, sim_exit).c_str(), stdout);
    // Buffered output may fail only when it is flushed, for example on a full disk. A report that
    // was not written must not end with the status of a clean run.
    if (std::fflush(stdout) != 0) return ExitRuntime;
    // Comes before the verdict: findings() also calls a failed set-up not clean, so without this
    // step it would leave with status 3 instead of 1.
    if (counters.setup_error[0] != 0) {
        std::fprintf(stderr, "kv-soak: %s\n", counters.setup_error);
        return ExitRuntime;
    }
    return kvsoak::findings(counters, end).clean ? ExitClean : ExitFindings;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Beside this program: kv-sim in its folder, the libraries in ../lib.
    const std::string bin = kvclient::platform::executable_directory(), lib = kvclient::default_library_dir();
    // The paths are filled in before the options are added, because capture_default_str records
    // the value a variable holds at that moment for --help.
    o.sim_program = bin + "/kv-sim";
    o.driver = lib + "/" + kvclient::platform::driver_module_name;
    o.host_library = lib + "/" + kvclient::platform::host_library_name;

    CLI::App app{
        "Soaks the driver module: writes known values and reads them back over DM, EM, timer set values "
        "and MR relays, through the driver and libPelkor.so, against a kv-sim it starts on a "
        "pseudo-terminal with random faults (or, with --virtual, the driver and the simulator in this "
        "process in virtual time). Reports failures by status, reads that succeeded with a wrong value "
        "(silent corruptions) by class, crashes, hangs and the memory used. Exit status: 0 "
        "clean, 1 set-up failure, 2 usage, 3 findings (a detectable silent corruption, a byte changed "
        "outside a caller's buffer, a request beyond its time-out and retries, a crash or a hang)."};
    app.add_option("--requests,-n", o.requests,
                   "Requests to run (0: no limit; default 10000 without --seconds)");
    app.add_option("--seconds,-s", o.seconds, "Run for this long (0: no limit)");
    app.add_option("--baud", o.baud,
                   "The port's configured rate; below 9600 kv-sim's port is set to it (--fixed-rate)")
        ->check(CLI::IsMember({1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}))
        ->capture_default_str();
    app.add_option("--fault-percent", o.fault_percent, "Replies with a random fault, in per cent")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    app.add_option(
           "--fault-kinds", o.fault_kinds,
           "Kinds of kv-sim's faults, comma-separated: " + kv::sim::fault_kind_names() + " (default: all)")
        ->check([](const std::string& list) {
            // The check parses into throwaway variables just to accept or refuse the text; an
            // empty string tells CLI11 that the value is valid, any other is its error message.
            // The worker or kv-sim parses the text again for use.
            uint32_t kinds = 0;
            std::string error;
            return kv::sim::parse_fault_kinds(list, &kinds, &error) ? std::string() : error;
        })
        ->type_name("LIST");
    app.add_option(
           "--deliver", o.deliver,
           "How kv-sim's line hands reply bytes to the port: byte, fifo:N or usb:SIZE:MS (kv-sim --help)")
        ->check([](const std::string& text) {
            kv::sim::Delivery delivery;
            std::string error;
            return kv::sim::parse_delivery(text, &delivery, &error) ? std::string() : error;
        })
        ->type_name("MODE")
        ->capture_default_str();
    app.add_option("--seed", o.seed, "Seed of kv-sim's faults and of the traffic")->capture_default_str();
    app.add_option("--timeout-ms", o.timeout_ms, "Each request's time-out")
        ->check(CLI::Range(1u, 65535u))
        ->capture_default_str();
    app.add_option("--retries", o.retries, "Each request's retry limit")
        ->check(CLI::Range(1u, 255u))
        ->capture_default_str();
    app.add_option("--hang-seconds", o.hang_seconds, "A request that takes longer is a hang")
        ->check(CLI::Range(1u, 86400u))
        ->capture_default_str();
    app.add_option("--progress", o.progress_seconds,
                   "Print the figures so far to stderr every this many seconds");
    // The options for programs, libraries and the frame log exclude this flag, since a virtual run
    // starts no kv-sim and loads no modules. Giving both is a usage error, so that a path is not
    // silently ignored.
    CLI::Option* virtual_time =
        app.add_flag("--virtual", o.virtual_time,
                     "Run in virtual time: the driver and the simulator in this process, on the virtual test "
                     "host, with every request checked against its time-out and retries");
    app.add_option("--kv-sim", o.sim_program, "The kv-sim program")
        ->capture_default_str()
        ->excludes(virtual_time);
    app.add_option("--driver", o.driver, "The driver module")->capture_default_str()->excludes(virtual_time);
    app.add_option("--hostlib", o.host_library, "The host library")
        ->capture_default_str()
        ->excludes(virtual_time);
    app.add_option("--sim-log", o.sim_log, "kv-sim's frame log")->excludes(virtual_time);
    app.add_flag("--json", o.json, "Print the report as one JSON document");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 throws for --help too, with code 0, which stays a success. Its various error codes
        // all become the one usage status, so they cannot be mistaken for a set-up failure or
        // findings.
        int code = app.exit(e);
        return code == 0 ? ExitClean : ExitUsage;
    }
    // Applies only when neither limit is set: `--seconds 60` alone leaves requests at 0, and the
    // count then sets no limit.
    if (o.requests == 0 && o.seconds == 0) o.requests = 10000;

    const std::atomic<bool>& interrupted = kvsoak::stop_on_interrupt();

    // One value serves both the report's settings and kv-sim's command line, so the two cannot
    // differ.
    const uint32_t per_million = fault_per_million(o);
    kvsoak::RunSettings s;
    s.requests = o.requests;
    s.seconds = o.seconds;
    s.seed = o.seed;
    s.baud = o.baud;
    s.fault_per_million = per_million;
    if (!o.fault_kinds.empty()) s.fault_kinds = o.fault_kinds;
    s.deliver = o.deliver;
    s.timeout_ms = o.timeout_ms;
    s.retries = o.retries;
    s.virtual_time = o.virtual_time;
    // In virtual time the option variables still hold their default paths, which the run does not
    // use; the report must not name them.
    s.sim_program = o.virtual_time ? "(in process)" : o.sim_program;
    s.driver = o.virtual_time ? "(linked in)" : o.driver;
    s.host_library = o.virtual_time ? "(the virtual host)" : o.host_library;
    // Mapped before supervise() starts the worker, so that both processes work on the same
    // counters.
    kvsoak::Counters* counters = kvsoak::shared_counters();
    if (counters == nullptr) {
        std::fprintf(stderr, "kv-soak: cannot map the shared counters\n");
        return ExitRuntime;
    }
    if (o.virtual_time) {
        // The worker runs in a child process, so what it changes in ordinary variables is not seen
        // here; its results come back through the counters and `end`. The 0 fills the place of
        // kv-sim's exit status, as no such process exists.
        const kvsoak::WorkerEnd end = kvsoak::supervise(
            *counters, [&] { return run_virtual_worker(o, *counters); }, o.hang_seconds, o.progress_seconds,
            interrupted);
        return report(o, s, *counters, end, 0);
    }

    // The simulator and the traffic get the same seed, so one number is enough to set both. With
    // the default fault percentage the rate passed is "50000".
    std::vector<std::string> sim_args{"--fault-rate", std::to_string(per_million), "--seed",
                                      std::to_string(o.seed)};
    if (!o.sim_log.empty()) sim_args.insert(sim_args.end(), {"--log", o.sim_log});
    if (!o.fault_kinds.empty()) sim_args.insert(sim_args.end(), {"--fault-kinds", o.fault_kinds});
    sim_args.insert(sim_args.end(), {"--deliver", o.deliver});
    // Below 9600 the driver talks at the configured rate from the start: the
    // controller's port is set to it.
    if (o.baud < 9600) sim_args.insert(sim_args.end(), {"--fixed-rate", std::to_string(o.baud)});
    kvclient::SimStart how;
    how.program = o.sim_program;
    how.options = sim_args;
    kvclient::SimProcess sim;
    if (!sim.start(how)) {
        std::fprintf(stderr, "kv-soak: %s\n", sim.error().c_str());
        return ExitRuntime;
    }
    // The terminal's path is known only after a successful start; the worker opens the port by it.
    const std::string port = sim.port();
    const kvsoak::WorkerEnd end = kvsoak::supervise(
        *counters, [&] { return run_worker(o, port, *counters); }, o.hang_seconds, o.progress_seconds,
        interrupted);
    // Stopped after supervise() has returned, so that the simulator is there for as long as the
    // worker may use the terminal. Its exit status is printed but has no part in the verdict or in
    // this program's own status.
    const int sim_exit = sim.stop();

    return report(o, s, *counters, end, sim_exit);
}
