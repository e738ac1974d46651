// kvhost read ADDRESS [COUNT]
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "cli_options.h"
#include "command_output.h"
#include "commands.h"
#include "csv_output.h"
#include "output.h"
#include "platform.h"
#include "request_runner.h"
#include "session_lease.h"
#include "wall_clock.h"

namespace kvhost {

namespace {

volatile std::sig_atomic_t stop_flag = 0;

void on_interrupt(int) {
    stop_flag = 1;
}

nlohmann::json read_document(const ReadArgs& args, const ReadPlan& plan, const ReadResult& result,
                             uint32_t poll, const std::string& time) {
    nlohmann::json document = {
        {"command", "read"},
        {"address", args.address},
        {"device_code", plan.address.device_code},
        {"data_type", plan.data_type},
        {"count", plan.count},
        {"elements", plan.elements},
        {"format", std::string(format_name(plan.format))},
        {"ok", result.call.outcome.kind == OutcomeKind::Success},
        {"values", values_json(result.values)},
        {"error", outcome_json(result.call.outcome)},
        {"time", time},
    };
    if (args.watch_seconds > 0) {
        document["poll"] = poll;
    }
    if (args.connection.trace) {
        document["trace"] = trace_json(result.call.trace);
    }
    return document;
}

// The CSV header: "time" and the label of every value.
std::vector<std::string> csv_header(const ReadPlan& plan) {
    std::vector<std::string> fields{"time"};
    const DeviceInfo* info = find_device(plan.address.device_code);
    // An unknown device counts one element per value, which also keeps the step of the loop below
    // above zero.
    const unsigned per_value = info != nullptr ? elements_per_value(plan.format, *info) : 1;
    // One label per shown value, taken from its first element: 6 elements at 2 per value give the
    // labels of elements 0, 2 and 4.
    for (uint32_t element = 0; element < plan.elements; element += per_value) {
        fields.push_back(element_label(plan.address, element));
    }
    return fields;
}

}  // namespace

void wait_or_stop(double seconds) {
    const auto total_ms = static_cast<uint64_t>(std::llround(seconds * 1000.0));
    uint64_t waited = 0;
    while (waited < total_ms && !stop_requested()) {
        const uint64_t slice = std::min<uint64_t>(50, total_ms - waited);
        platform::sleep_ms(static_cast<uint32_t>(slice));
        waited += slice;
    }
}

void clear_stop_request() {
    stop_flag = 0;
}

bool stop_requested() {
    return stop_flag != 0;
}

// A kvhost started with Ctrl-C ignored (in the background of a script)
// keeps ignoring it.
void install_stop_handler() {
    if (std::signal(SIGINT, on_interrupt) == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);
    }
}

CLI::App* add_read_command(CLI::App& app, ReadArgs& args) {
    CLI::App* command = app.add_subcommand("read", "Read a range of a word or bit device");
    CLI::Option* address = command->add_option(
        "ADDRESS", args.address,
        "First element: DM100, EM5, ZF10, W1A, T5, PT5, ZD1, MR1203, MR1200.U, B2A, DM100.3 ...");
    command
        ->add_option("COUNT", args.count,
                     "Elements to read, in the device's own unit (words, 32-bit values or bits); default 1 "
                     "(2 words for a two-word --format)")
        ->check(CLI::Range(1u, 65535u));
    command->add_option("--format", args.format, "How to show values: unsigned, signed, 32-bit, hex, float")
        ->check(CLI::IsMember({"unsigned", "signed", "32-bit", "hex", "float"}))
        ->capture_default_str();
    command->add_flag("--contact", args.contact, "Read the contacts of T, C or CTC instead of their values");
    command->add_option("--watch", args.watch_seconds, "Poll every SECONDS and redraw, until Ctrl-C")
        ->check(CLI::Range(0.1, 3600.0));
    command->add_option("--polls", args.polls, "With --watch: stop after N polls (0: until Ctrl-C)")
        ->check(CLI::Range(0u, 1000000u))
        ->capture_default_str();
    CLI::Option* tags =
        command
            ->add_option("--tags", args.tags_path,
                         "Read the named tags of a TOML tag list instead of ADDRESS (see docs/kvhost.md)")
            ->type_name("FILE");
    tags->excludes(address);
    command->add_flag("--json", args.json, "Print the result as JSON (one object per poll with --watch)");
    command->add_flag("--csv", args.csv, "Print a CSV header and one row per poll, with its time")
        ->excludes("--json");
    add_connection_options(*command, args.connection, PortChoice::SerialOrSimulator);
    command->footer(exit_code_footer());
    return command;
}

int run_read(const ReadArgs& args) {
    if (!args.tags_path.empty()) {
        return run_read_tags(args);
    }
    CommandOutput output("read", args.json);
    const std::string context = "read " + args.address;
    if (args.address.empty()) {
        return output.fail(ExitUsage, "an ADDRESS or --tags FILE is required", "read");
    }
    if (args.connection.quiet && (args.json || args.csv)) {
        return output.fail(ExitUsage, "--quiet excludes --json and --csv", context);
    }
    const Format format = format_from_name(args.format).value_or(Format::Unsigned);
    const AddressParse parsed =
        parse_address(args.address, args.contact ? TimerView::Contact : TimerView::Value);
    if (!parsed.ok) {
        return output.fail(ExitUsage, parsed.error, context);
    }
    const DeviceInfo* info = find_device(parsed.address.device_code);
    if (args.contact && (info == nullptr || info->kind != DeviceKind::Contact)) {
        return output.fail(ExitUsage, "--contact applies to T, C and CTC", context);
    }
    ReadPlan plan;
    if (PlanResult planned = plan_read(parsed.address, args.count, format, plan); !planned.ok) {
        return output.fail(ExitUsage, planned.error, context);
    }
    if (args.polls != 0 && args.watch_seconds <= 0) {
        return output.fail(ExitUsage, "--polls needs --watch", context);
    }

    SessionLease lease;
    Failure failure;
    if (!lease.open(args.connection, failure)) {
        return output.fail(failure.exit_code, failure.message, context);
    }
    Session& session = lease.session();

    const bool watching = args.watch_seconds > 0;
    const bool redraw =
        watching && !args.json && !args.csv && !args.connection.quiet && platform::stdout_is_terminal();
    if (args.csv) {
        std::fputs(csv_row(csv_header(plan)).c_str(), stdout);
    }
    if (watching) {
        install_stop_handler();
    }
    int code = ExitSuccess;
    for (uint32_t poll = 1;; ++poll) {
        const ReadResult result = run_read_plan(session, plan);
        const std::string time = iso8601_now();
        code = result.call.outcome.exit_code;
        const bool ok = result.call.outcome.kind == OutcomeKind::Success;
        if (args.json) {
            const nlohmann::json document = read_document(args, plan, result, poll, time);
            std::printf("%s\n", watching ? document.dump().c_str() : document.dump(2).c_str());
            std::fflush(stdout);
        } else if (args.csv) {
            // A failed poll keeps its row, with empty cells, so that the
            // rows stay one per poll; the failure goes to standard error.
            std::vector<std::string> row{time};
            const size_t cells = csv_header(plan).size() - 1;
            for (size_t index = 0; index < cells; ++index) {
                row.push_back(ok && index < result.values.size() ? result.values[index].text : std::string());
            }
            std::fputs(csv_row(row).c_str(), stdout);
            if (!ok) {
                output.print_outcome_failure(context, result.call.outcome);
            }
            std::fflush(stdout);
        } else if (args.connection.quiet) {
            if (!ok) {
                output.print_outcome_failure(context, result.call.outcome);
            }
        } else {
            if (redraw) {
                std::fputs("\033[H\033[2J", stdout);
            }
            if (watching) {
                std::printf("kvhost read %s: poll %lu at %s, every %g s (Ctrl-C stops)\n",
                            args.address.c_str(), static_cast<unsigned long>(poll), time.c_str(),
                            args.watch_seconds);
            }
            if (args.connection.trace) {
                output.print_trace(result.call.trace);
            }
            if (result.call.outcome.kind == OutcomeKind::Success) {
                std::fputs(render_values(result.values).c_str(), stdout);
            } else if (watching) {
                std::printf("%s\n", failure_line(context, result.call.outcome.message).c_str());
            } else {
                output.print_outcome_failure(context, result.call.outcome);
            }
            std::fflush(stdout);
        }
        if (!watching || stop_requested() || (args.polls != 0 && poll >= args.polls)) {
            break;
        }
        wait_or_stop(args.watch_seconds);
        if (stop_requested()) {
            break;
        }
        if (!redraw && !args.json && !args.csv && !args.connection.quiet) {
            std::printf("\n");
        }
    }
    return code;
}

}  // namespace kvhost
