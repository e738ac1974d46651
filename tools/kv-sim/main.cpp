// kv-sim: the controller simulator on a pseudo-terminal. A host opens the
// printed slave path as its serial port.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "baud_rates.h"
#include "decimal_option.h"
#include "frame_log.h"
#include "help_format.h"
#include "link_path.h"
#include "pseudo_terminal.h"
#include "save_path.h"
#include "serve_loop.h"
#include "sim/delivery.h"
#include "sim/memory_file.h"
#include "sim/simulator.h"

#ifndef KV_SIM_VERSION
// Stands in when the build defines no version, so that --version still has something to print.
#define KV_SIM_VERSION "unknown"
#endif

namespace {

// Exit codes: 0 a clean end (also on SIGINT, SIGTERM and SIGHUP), 1 a
// runtime failure, 2 a usage error.
constexpr int ExitRuntime = 1;
constexpr int ExitUsage = 2;

// Shared by the signal handler and the serve loop, which tests it before each pass. Nothing sets
// it back to false, so one signal is enough.
std::atomic<bool> stop_requested{false};

void on_stop_signal(int) {
    // A handler may do little more than set a lock-free atomic. Removing the link and saving the
    // memory are left to main, after serve returns.
    stop_requested.store(true);
}

// The stop signals set stop_requested. They are blocked from now on and
// taken only while the serve loop waits (the mask returned), so none comes
// between its test of the flag and its wait.
sigset_t install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigset_t stops, accept;
    sigemptyset(&stops);
    // Closing the terminal kv-sim runs in ends it as cleanly as SIGTERM.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&stops, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &stops, &accept);
    // The old mask less the stop signals: even if kv-sim was started with one of them blocked, the
    // serve loop's wait still takes it.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&accept, signal);
    return accept;
}

// False when the file cannot be opened. An empty file gives an empty text and true: inserting no
// characters sets a fail bit on `buffer`, which does not matter here.
bool read_file(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

// What the command line fills in. The parser's functions hold references into it, so it must
// outlive the parse. The numbers start out as the defaults of Settings, and add_number shows those
// in the help.
struct Options {
    std::string memory_file, save_file, log_file, link;
    kv::sim::Settings settings;
    std::vector<std::string> absent;
};

// Gives "1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600 or 115200": the last entry, where i + 1
// == count, gets " or " before it instead of a comma. Used for both the help and the error, so the
// two follow the table.
std::string fixed_rate_names() {
    std::string names;
    const size_t count = std::size(kv::kvsim::fixed_rates);
    for (size_t i = 0; i < count; ++i)
        names += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::to_string(kv::kvsim::fixed_rates[i]);
    return names;
}

// "a,b,c" as "a, b, c", which a help text can break between the names.
std::string spaced(const std::string& list) {
    std::string text;
    for (char ch : list) text += ch == ',' ? std::string(", ") : std::string(1, ch);
    return text;
}

// A text option that must not be empty.
CLI::Option* add_text(CLI::App& app, const std::string& name, std::string& value, const std::string& help) {
    // `value` is held by reference until the parse. The option is returned so that a caller can
    // add to it, as --memory adds a check and its own type name.
    return app
        .add_option_function<std::string>(
            name, [&value](const std::string& text) { value = text; }, help)
        ->check(
            [](const std::string& text) { return text.empty() ? std::string("empty value") : std::string(); })
        ->type_name("TEXT");
}

// A number option: decimal digits only, from `low` to `high`.
template <typename T>
CLI::Option* add_number(CLI::App& app, const std::string& name, T& value, uint64_t low, uint64_t high,
                        const std::string& help) {
    // Taken as text, so that decimal_error judges what the user typed and not what the parser's
    // own number conversion makes of it. `high` must fit T, as the cast would otherwise cut the
    // number short without a word. The default shown is what `value` holds at this call, so the
    // settings must have their defaults by then.
    return app
        .add_option_function<std::string>(
            name,
            [&value](const std::string& text) { value = static_cast<T>(kv::kvsim::decimal_value(text)); },
            help)
        ->check([low, high](const std::string& text) { return kv::kvsim::decimal_error(text, low, high); })
        ->type_name("N")
        ->default_str(std::to_string(value));
}

}  // namespace

// The order of the steps matters: everything that can be refused (options, save path, memory file,
// log) comes before the terminal exists, the stop signals are blocked before the link is made, and
// the path is printed when a host can use it. After serve the link goes first, then the memory is
// saved, then the log is closed.
int main(int argc, char** argv) {
    Options o;
    CLI::App app{
        "Serves a simulated KV-1000 controller on a pseudo-terminal. Prints the terminal's path on "
        "stdout; a host opens it as its serial port. The controller listens at 9600 baud after start "
        "and after a break (the host's step to 600 baud), and follows the speed command."};
    app.name("kv-sim");
    app.formatter(kv::kvsim::make_help_format());
    app.set_help_flag("-h,--help", "Print this help and exit");
    // Every usage error in one form: the program, the option, the reason.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        std::string reason = e.what();
        // An option given without its value ("--seed" last, or "--seed="):
        // CLI11 words it as a count of arguments.
        if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr &&
            reason.find(": ") != std::string::npos)
            reason = reason.substr(0, reason.find(": ")) + ": empty value";
        // Words the parser does not know: an option kv-sim does not have, or
        // an argument it takes none of.
        if (const auto* extras = dynamic_cast<const CLI::ExtrasError*>(&e)) {
            (void)extras;
            // CLI11's message ends in ": " and the words it did not expect. Only the first of them
            // is reported: a list "--bogus x" gives unknown option "--bogus", and "x" alone gives
            // unexpected argument "x".
            const std::string words = reason.substr(reason.find(": ") + 2);
            const std::string first = words.substr(0, words.find(' '));
            reason =
                (first.rfind("-", 0) == 0 ? "unknown option \"" : "unexpected argument \"") + first + "\"";
        }
        return "kv-sim: " + reason + "\nRun kv-sim --help for the options.\n";
    });
    add_text(app, "--memory", o.memory_file, "Initial memory file (format: docs/simulator.md)")
        ->check([](const std::string& path) {
            // A missing file or a folder is caught while parsing and ends with 2. A file that is
            // there but cannot be read shows only when it is loaded, and ends with 1.
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) return "no such file: " + path;
            return S_ISDIR(info.st_mode) ? "a folder, not a file: " + path : std::string();
        })
        ->type_name("FILE");
    add_text(app, "--save", o.save_file, "Write the memory to this file on exit")->type_name("FILE");
    // A flag of its own, not the parser's version flag: that one answers
    // at once, and "--version --bogus" would end with 0 and no word of the
    // bogus option.
    bool version = false;
    app.add_flag("--version", version, "Print kv-sim's version and exit");
    app.add_option_function<std::string>(
           "--fixed-rate",
           [&o](const std::string& text) {
               // The check below runs first and lets through only rates from the table, so the
               // cast loses nothing.
               o.settings.fixed_rate = static_cast<uint32_t>(kv::kvsim::decimal_value(text));
           },
           "Listen at this rate only, through breaks and speed commands: " + fixed_rate_names())
        ->check([](const std::string& text) {
            const std::string expected = "expected " + fixed_rate_names() + ", not \"" + text + "\"";
            // Text that is no number and a number that is no listed rate get the same answer.
            // "600" passes this line, is not found in the table and is refused below.
            if (!kv::kvsim::decimal_error(text, 1, UINT32_MAX).empty()) return expected;
            const uint64_t rate = kv::kvsim::decimal_value(text);
            for (uint32_t fixed : kv::kvsim::fixed_rates)
                if (fixed == rate) return std::string();
            return expected;
        })
        ->type_name("BAUD");
    add_number(app, "--turnaround-us", o.settings.turnaround_us, 0, UINT32_MAX,
               "Delay from a command's CR to its reply, in microseconds");
    add_number(app, "--fault-rate", o.settings.faults.per_million, 0, 1'000'000,
               "Random faults per million replies");
    add_number(app, "--seed", o.settings.faults.seed, 0, UINT64_MAX,
               "Seed of the random faults, 0 to 18446744073709551615");
    app.add_option_function<std::string>(
           "--fault-kinds",
           [&o](const std::string& list) {
               // The check has accepted this text before the function runs, so the result and the
               // reason are not looked at again. --deliver works the same way.
               std::string ignored;
               kv::sim::parse_fault_kinds(list, &o.settings.faults.kinds, &ignored);
           },
           "Kinds random faults choose from, comma-separated: " + spaced(kv::sim::fault_kind_names()) +
               " (default: all)")
        ->check([](const std::string& list) {
            // Parsed into a local first, so that a refused list leaves the settings as they were.
            uint32_t kinds = 0;
            std::string error;
            return kv::sim::parse_fault_kinds(list, &kinds, &error) ? std::string() : error;
        })
        ->type_name("LIST");
    add_number(app, "--fault-delay-us", o.settings.faults.delay_us, 0, UINT32_MAX,
               "Extra delay of a delay fault");
    app.add_option("--error-digits", o.settings.faults.error_digits,
                   "Digits that random error faults choose from")
        ->check([](const std::string& digits) {
            // Repeated digits pass: "0112" is accepted as it stands.
            bool ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
            return ok ? std::string() : std::string("expected one or more of the digits 0 to 9");
        })
        ->type_name("DIGITS")
        ->capture_default_str();
    // The "byte" given as the default is only text for the help. Without the option, Settings' own
    // delivery stays in force, so the two must be kept the same.
    app.add_option_function<std::string>(
           "--deliver",
           [&o](const std::string& text) {
               std::string ignored;
               kv::sim::parse_delivery(text, &o.settings.delivery, &ignored);
           },
           "How the host's end of the line hands reply bytes over: byte (each as it arrives), fifo:N (a "
           "UART FIFO: N bytes at once, or what is there after 4 idle characters; N 14 if left out) or "
           "usb:SIZE:MS (an adapter's packets of up to SIZE bytes, sent when full or MS ms after their "
           "first byte; 62 and 16 if left out). The bytes keep the line's pace either way")
        ->check([](const std::string& text) {
            kv::sim::Delivery delivery;
            std::string error;
            return kv::sim::parse_delivery(text, &delivery, &error) ? std::string() : error;
        })
        ->type_name("MODE")
        ->default_str("byte");
    app.add_option("--absent", o.absent,
                   "Numbers this controller does not have (a model with less memory): DM65000 or "
                   "DM65000-DM65534; every command that takes one in gets E0. May be given more than once")
        ->check([](const std::string& text) {
            kv::sim::AbsentRange range;
            return kv::sim::parse_absent_range(text, &range) ? std::string()
                                                             : "expected a device number or a range of one "
                                                               "device, such as DM65000-DM65534, not \"" +
                                                                   text + "\"";
        })
        ->type_name("RANGE");
    add_text(app, "--log", o.log_file, "Log every frame to this file; - for stderr")->type_name("FILE");
    add_text(app, "--link", o.link, "Make this path a symlink to the terminal (never replaces a file)")
        ->type_name("PATH");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; every usage error with one code.
        return app.exit(e) == 0 ? 0 : ExitUsage;
    }
    // Answered before any file is opened or a terminal made.
    if (version) {
        std::printf("kv-sim %s\n", KV_SIM_VERSION);
        return 0;
    }

    // The texts passed the check of --absent, so parsing them again cannot fail. This must come
    // before the simulator is built from the settings.
    for (const std::string& text : o.absent) {
        kv::sim::AbsentRange range;
        kv::sim::parse_absent_range(text, &range);
        o.settings.absent.push_back(range);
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
        // A load that fails ends kv-sim here, short of the save below, so the --save file is not
        // overwritten with a memory that was never fully loaded.
        if (!kv::sim::load_memory_text(text, simulator.memory(), &error)) {
            std::fprintf(stderr, "kv-sim: %s: %s\n", o.memory_file.c_str(), error.c_str());
            return ExitRuntime;
        }
    }

    std::FILE* log = nullptr;
    if (o.log_file == "-") {
        log = stderr;
    } else if (!o.log_file.empty()) {
        // Opened to append: a later run adds to the log of an earlier one.
        log = std::fopen(o.log_file.c_str(), "a");
        if (log == nullptr) {
            std::fprintf(stderr, "kv-sim: cannot open log %s\n", o.log_file.c_str());
            return ExitRuntime;
        }
    }
    kv::kvsim::FrameLog frame_log(log);
    // Without a log no sink is set, so frame_log never gets to use its null file. The sink refers
    // to frame_log, which must therefore last as long as the simulator sends events.
    if (log != nullptr) simulator.set_event_sink([&](const kv::sim::Event& e) { frame_log.record(e); });

    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // From here a stop signal stays pending until the serve loop waits. Taken earlier, with its
    // default action, it would end kv-sim on the spot and could leave the symlink behind.
    const sigset_t accept = install_stop_handlers();
    kv::kvsim::PseudoTerminal pty;
    if (!pty.open(&error)) {
        std::fprintf(stderr, "kv-sim: %s\n", error.c_str());
        return ExitRuntime;
    }
    // Declared after `pty`, so it is destroyed before it: the symlink does not outlast the
    // terminal object.
    kv::kvsim::LinkPath link;
    if (!o.link.empty() && !link.create(o.link, pty.slave_path(), &error)) {
        std::fprintf(stderr, "kv-sim: %s\n", error.c_str());
        return ExitRuntime;
    }
    // Printed only once the link is in place, so whoever waits for this line can open either path.
    std::printf("%s\n", pty.slave_path().c_str());
    // Into a pipe, stdout is buffered in full: without the flush a program that starts kv-sim and
    // reads the path would wait until kv-sim ends.
    std::fflush(stdout);

    // 0 after a stop signal, 1 after a read error. Both go on to the steps below, so the memory is
    // saved even when serving failed.
    int status = kv::kvsim::serve(pty, simulator, stop_requested, &accept);

    // Removed before the save, which may take a while to reach the disk, so that the link does not
    // lead a new host to a terminal no longer served. The destructor then finds nothing left to
    // do.
    link.remove();
    if (!o.save_file.empty() &&
        !kv::kvsim::save_file(o.save_file, kv::sim::save_memory_text(simulator.memory()), &error)) {
        std::fprintf(stderr, "kv-sim: %s\n", error.c_str());
        // A failed save turns a clean end into exit 1.
        status = ExitRuntime;
    }
    if (log != nullptr && log != stderr) std::fclose(log);
    return status;
}
