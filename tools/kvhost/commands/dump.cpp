// kvhost dump ADDRESS COUNT: a range of one device as a memory file, for
// kvhost restore or kv-sim --memory.
#include <cstdio>

#include "client/dump_text.h"
#include "client/outcome_advice.h"
#include "client/request_runner.h"
#include "client/wall_clock.h"
#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/command_session.h"
#include "tools/kvhost/commands/commands.h"
#include "tools/kvhost/output.h"
#include "tools/kvhost/range_arguments.h"
#include "tools/kvhost/session_lease.h"

namespace kvhost {

using namespace kvclient;

namespace {

struct DumpArgs {
    std::string address;
    std::string count;
    bool contact = false;
    ConnectionOptions connection;
};

class DumpCommand : public Command {
  public:
    std::string_view name() const override { return "dump"; }
    std::string_view summary() const override {
        return "Print a range of one device as a memory file (for restore, or kv-sim --memory)";
    }
    std::string_view json_help() const override {
        return "Print one JSON document with the memory file's text in \"memory\"";
    }
    void add_arguments(CLI::App& command) override;
    int run(CommandOutput& output) override;

  private:
    DumpArgs args;
};

void DumpCommand::add_arguments(CLI::App& command) {
    command.add_option("ADDRESS", args.address, "First element: DM0, EM100, MR1200.U, T0, PT0, ZD1, B0 ...")
        ->required();
    command.add_option("COUNT", args.count, "Elements to dump, in the device's own unit, 1 to 65535")
        ->required();
    command.add_flag("--contact", args.contact, "Dump the contacts of T, C or CTC instead of their values");
    add_connection_options(command, args.connection, PortChoice::SerialOrSimulator);
}

int DumpCommand::run(CommandOutput& output) {
    const std::string context = "dump " + args.address;
    const AddressParse parsed = parse_range_start(args.address, args.contact);
    if (!parsed.ok) {
        return output.fail(ExitUsage, parsed.error, context);
    }
    if (std::string refusal = dump_refusal(parsed.address); !refusal.empty()) {
        return output.fail(ExitUsage, refusal, context);
    }
    uint32_t count = 0;
    if (std::string error; !parse_count(args.count, count, error)) {
        return output.fail(ExitUsage, error, context);
    }
    if (int code = 0; !one_result_ready(args.connection, output, context, code)) {
        return code;
    }
    ReadPlan plan;
    if (PlanResult planned = plan_read(parsed.address, count, Format::Unsigned, plan); !planned.ok) {
        return output.fail(ExitUsage, planned.error, context);
    }
    const RequestView request = request_view(plan, args.connection, option_names.timeout);
    SessionLease lease;
    if (int code = 0; !open_session(lease, args.connection, request.needed_ms, output, context, code)) {
        return code;
    }
    const std::string port = port_name(args.connection);
    // Standard output is the file: the port is named in its first line.
    output.announce_port(port, args.connection.baud, false);
    ReadResult result = run_read_plan(lease.session(), plan);
    explain_outcome(result.call.outcome, result.call.trace, request);
    const bool ok = result.call.outcome.kind == OutcomeKind::Success;
    const std::string text = ok ? "# kvhost dump " + args.address + " " + std::to_string(count) +
                                      (args.contact ? " --contact" : "") + " from " + port + " at " +
                                      iso8601_now() + "\n" + dump_lines(plan, result.values)
                                : std::string();
    if (output.json()) {
        nlohmann::json document = {
            {"command", "dump"}, {"address", args.address}, {"count", count},
            {"ok", ok},          {"memory", text},          {"error", outcome_json(result.call.outcome)},
        };
        if (args.connection.trace) {
            document["trace"] = trace_json(result.call.trace);
        }
        return output.emit(document, exit_code_of(result.call.outcome.kind));
    }
    if (args.connection.trace) {
        // Standard output is the file; the trace goes beside it.
        std::fputs(render_trace(result.call.trace).c_str(), stderr);
    }
    if (!ok) {
        // Nothing of a failed read goes out: a partial dump restored later
        // would look whole.
        output.print_outcome_failure(context, result.call.outcome);
        return exit_code_of(result.call.outcome.kind);
    }
    if (!args.connection.quiet) {
        std::fputs(text.c_str(), stdout);
    }
    return ExitSuccess;
}

}  // namespace

std::unique_ptr<Command> make_dump_command() {
    return std::make_unique<DumpCommand>();
}

}  // namespace kvhost
