// kvhost read ADDRESS [COUNT]
#include <cstdio>

#include "client/decimal_number.h"
#include "client/outcome_advice.h"
#include "client/request_runner.h"
#include "client/wall_clock.h"
#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/command_session.h"
#include "tools/kvhost/commands/commands.h"
#include "tools/kvhost/csv_output.h"
#include "tools/kvhost/output.h"
#include "tools/kvhost/range_arguments.h"
#include "tools/kvhost/read_tags.h"
#include "tools/kvhost/session_lease.h"
#include "tools/kvhost/watch_loop.h"

namespace kvhost {

using namespace kvclient;

namespace {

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
    if (result.call.port_back) {
        document["port_back"] = true;
    }
    if (args.connection.trace) {
        document["trace"] = trace_json(result.call.trace);
    }
    return document;
}

// On standard error: the port's return, and the poll's failure.
void report_poll(const CommandOutput& output, const std::string& context, const ReadResult& result) {
    if (result.call.port_back) {
        output.flush();
        std::fprintf(stderr, "%s\n", failure_line(context, "port back").c_str());
    }
    if (result.call.outcome.kind != OutcomeKind::Success) {
        output.print_outcome_failure(context, result.call.outcome);
    }
}

// The CSV header: "time" and the label of every value.
std::vector<std::string> csv_header(const ReadPlan& plan) {
    std::vector<std::string> fields{"time"};
    const DeviceInfo* info = find_device(plan.address.device_code);
    const unsigned per_value = info != nullptr ? elements_per_value(plan.format, *info) : 1;
    for (uint32_t element = 0; element < plan.elements; element += per_value) {
        fields.push_back(element_label(plan.address, element));
    }
    return fields;
}

class ReadCommand : public Command {
  public:
    std::string_view name() const override { return "read"; }
    std::string_view summary() const override { return "Read a range of a word or bit device"; }
    std::string_view json_help() const override {
        return "Print the result as JSON (one object per poll with --watch)";
    }
    void add_arguments(CLI::App& command) override;
    int run(CommandOutput& output) override;

  private:
    ReadArgs args;
};

void ReadCommand::add_arguments(CLI::App& command) {
    CLI::Option* address = command.add_option(
        "ADDRESS", args.address,
        "First element: DM100, EM5, ZF10, W1A, T5, PT5, ZD1, MR1203, MR1200.U, B2A, DM100.3 ...; "
        "or --tags FILE");
    command.add_option_function<std::string>(
        "COUNT",
        [this](const std::string& text) {
            args.count = text;
            args.count_given = true;
        },
        "Elements to read, in the device's own unit (words, 32-bit values or bits), 1 to "
        "65535; default 1 (2 words for a two-word --format)");
    command.add_option("--format", args.format, "How to show values: unsigned, signed, 32-bit, hex, float")
        ->check(one_of({"unsigned", "signed", "32-bit", "hex", "float"}, "a format"))
        ->type_name("FORMAT")
        ->capture_default_str();
    command.add_flag("--contact", args.contact, "Read the contacts of T, C or CTC instead of their values");
    command
        .add_option_function<std::string>(
            "--watch",
            [this](const std::string& text) {
                const DecimalFractionParse parsed = parse_decimal_fraction(text, 0.1, 3600, "seconds");
                if (!parsed.ok) {
                    throw CLI::ValidationError("--watch", parsed.error);
                }
                args.watch_seconds = parsed.value;
            },
            "Start a poll every SECONDS (0.1 to 3600) and redraw, until Ctrl-C")
        ->type_name("SECONDS");
    add_decimal_option(command, "--polls", args.polls, DecimalRange{0, 1000000, "polls"},
                       "With --watch: stop after N polls (0: until Ctrl-C)");
    command
        .add_option("--tags", args.tags_path,
                    "Read the named tags of a TOML tag list instead of ADDRESS (see docs/kvhost.md)")
        ->type_name("FILE")
        ->excludes(address);
    command.add_flag("--csv", args.csv, "Print a CSV header and one row per poll, with its time");
    add_connection_options(command, args.connection, PortChoice::SerialOrSimulator);
}

int ReadCommand::run(CommandOutput& output) {
    if (args.csv && output.json()) {
        return output.fail(ExitUsage, "--csv and --json exclude each other", "read");
    }
    if (args.connection.quiet && (output.json() || args.csv)) {
        return output.fail(ExitUsage, "--quiet excludes --json and --csv", "read");
    }
    if (!args.tags_path.empty()) {
        return run_read_tags(args, output);
    }
    const std::string context = "read " + args.address;
    if (args.address.empty()) {
        return output.fail(ExitUsage, "an ADDRESS or --tags FILE is required", "read");
    }
    const Format format = format_from_name(args.format).value_or(Format::Unsigned);
    const AddressParse parsed = parse_range_start(args.address, args.contact);
    if (!parsed.ok) {
        return output.fail(ExitUsage, parsed.error, context);
    }
    uint32_t count = 0;  // 0: not given, the plan's default
    if (std::string error; args.count_given && !parse_count(args.count, count, error)) {
        return output.fail(ExitUsage, error, context);
    }
    if (int code = 0; !connection_ready(args.connection, output, context, code)) {
        return code;
    }
    ReadPlan plan;
    if (PlanResult planned = plan_read(parsed.address, count, format, plan); !planned.ok) {
        return output.fail(ExitUsage, planned.error, context);
    }
    if (args.polls != 0 && args.watch_seconds <= 0) {
        return output.fail(ExitUsage, "--polls needs --watch", context);
    }

    const RequestView request = request_view(plan, args.connection, option_names.timeout);
    SessionLease lease;
    if (int code = 0; !open_session(lease, args.connection, request.needed_ms, output, context, code)) {
        return code;
    }
    Session& session = lease.session();

    PollView view = start_polls(args, output);
    const std::vector<std::string> header = args.csv ? csv_header(plan) : std::vector<std::string>();
    if (args.csv) {
        std::fputs(csv_row(header).c_str(), stdout);
    }
    int code = ExitSuccess;
    for (uint32_t poll = 1;; ++poll) {
        ReadResult result = run_read_plan(session, plan);
        const std::string time = iso8601_now();
        explain_outcome(result.call.outcome, result.call.trace, request);
        code = exit_code_of(result.call.outcome.kind);
        const bool ok = result.call.outcome.kind == OutcomeKind::Success;
        if (output.json()) {
            print_poll_document(output, read_document(args, plan, result, poll, time), view.watching);
            output.flush();
        } else if (args.csv) {
            // A failed poll keeps its row, with empty cells, so that the
            // rows stay one per poll; the failure goes to standard error.
            std::vector<std::string> row{time};
            const size_t cells = header.size() - 1;
            for (size_t index = 0; index < cells; ++index) {
                row.push_back(ok && index < result.values.size() ? result.values[index].text : std::string());
            }
            std::fputs(csv_row(row).c_str(), stdout);
            report_poll(output, poll_context(view, context, poll, time), result);
            output.flush();
        } else if (args.connection.quiet) {
            report_poll(output, poll_context(view, context, poll, time), result);
        } else {
            print_poll_heading(view, args, args.address, poll, time);
            if (args.connection.trace) {
                output.print_trace(result.call.trace);
            }
            if (ok) {
                std::fputs(render_values(result.values).c_str(), stdout);
            }
            // Failures and the port's return go to standard error, beside
            // the values, naming the poll when there are several.
            report_poll(output, poll_context(view, context, poll, time), result);
            output.flush();
        }
        if (!next_poll(view, args, poll, output)) {
            break;
        }
    }
    return code;
}

}  // namespace

std::unique_ptr<Command> make_read_command() {
    return std::make_unique<ReadCommand>();
}

}  // namespace kvhost
