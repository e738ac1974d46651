// kvhost write ADDRESS VALUE...
#include <string>
#include <utility>

#include "client/outcome_advice.h"
#include "client/request_runner.h"
#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/command_session.h"
#include "tools/kvhost/commands/commands.h"
#include "tools/kvhost/output.h"
#include "tools/kvhost/session_lease.h"

namespace kvhost {

using namespace kvclient;

namespace {

// Filled by the parser through the references add_arguments hands out, and read only in run. The
// initial values stand for options left off the command line.
struct WriteArgs {
    std::string address;
    std::vector<std::string> values;
    std::string format = "unsigned";
    ConnectionOptions connection;
};

// The parser fills args first, then run plans the whole write, opens the session, sends the plan
// and reports the result. A command line that cannot be planned ends with its exit code before any
// port is opened.
class WriteCommand : public Command {
  public:
    std::string_view name() const override { return "write"; }
    std::string_view summary() const override { return "Write one or more values to a word device"; }
    void add_arguments(CLI::App& command) override;
    int run(CommandOutput& output) override;

  private:
    // CLI11 keeps references to these members, so the command object must stay alive and in place
    // from add_arguments until parsing is over.
    WriteArgs args;
};

void WriteCommand::add_arguments(CLI::App& command) {
    command.add_option("ADDRESS", args.address, "First element: DM100, PT5, ZD1, MR1200.U, W1A ...")
        ->required();
    command
        .add_option("VALUE", args.values,
                    "Values in --format, one per element (two words each for 32-bit and float on a "
                    "16-bit device); put -- before the first value if it is negative and kvhost "
                    "takes it for an option")
        ->required();
    // The check confines the text to the five listed names, and capture_default_str takes the
    // default shown in the help from args.format as it stands now, "unsigned".
    command
        .add_option("--format", args.format, "How values are written: unsigned, signed, 32-bit, hex, float")
        ->check(one_of({"unsigned", "signed", "32-bit", "hex", "float"}, "a format"))
        ->type_name("FORMAT")
        ->capture_default_str();
    add_connection_options(command, args.connection, PortChoice::SerialOrSimulator);
}

int WriteCommand::run(CommandOutput& output) {
    const std::string context = "write " + args.address;
    // Names outside the list were already turned away while parsing, so the fallback only covers a
    // name that format_from_name does not know.
    const Format format = format_from_name(args.format).value_or(Format::Unsigned);
    const AddressParse parsed = parse_address(args.address, TimerView::Value);
    if (!parsed.ok) {
        return output.fail(ExitUsage, parsed.error, context);
    }
    // A nonzero code ends the command here, before the values are looked at.
    if (int code = 0; !one_result_ready(args.connection, output, context, code)) {
        return code;
    }
    // Planning needs only the address, the values and the format, so a value that does not fit
    // them ends in ExitUsage with nothing sent.
    WritePlan plan;
    if (PlanResult planned = plan_write(parsed.address, args.values, format, plan); !planned.ok) {
        return output.fail(ExitUsage, planned.error, context);
    }

    // Made before the session because open_session needs its needed_ms; explain_outcome uses the
    // same view after the call.
    const RequestView request = request_view(plan, args.connection, option_names.timeout);
    // Declared at function level so that it outlives the session reference taken from it below.
    SessionLease lease;
    if (int code = 0; !open_session(lease, args.connection, request.needed_ms, output, context, code)) {
        return code;
    }
    Session& session = lease.session();
    output.announce_port(port_name(args.connection), args.connection.baud, !args.connection.quiet);
    CallResult call = run_write_plan(session, plan);
    // Has to run before the document is built: outcome_json copies the message at that point, so a
    // later change to call.outcome would not reach the JSON.
    explain_outcome(call.outcome, call.trace, request);
    const bool ok = call.outcome.kind == OutcomeKind::Success;
    nlohmann::json document = {
        {"command", "write"},
        {"address", args.address},
        {"device_code", plan.address.device_code},
        {"data_type", plan.data_type},
        {"count", plan.count},
        {"format", std::string(format_name(plan.format))},
        {"ok", ok},
        {"values", values_json(plan.values)},
        {"error", outcome_json(call.outcome)},
        // What the controller took: all on success; on a failure, the
        // elements of the commands it accepted before the one that failed.
        {"written_elements", call.outcome.written_elements},
        {"written", call.outcome.written_range.empty() ? nlohmann::json(nullptr)
                                                       : nlohmann::json(call.outcome.written_range)},
    };
    // Counts values, not device elements: one 32-bit value on a 16-bit device is 1 here though it
    // fills two words. The text is built whatever the outcome, and finish_call gets the call
    // beside it.
    const std::string wrote =
        "wrote " + std::to_string(plan.values.size()) + " value(s):\n" + render_values(plan.values);
    return output.finish_call(call, args.connection.trace, std::move(document), context,
                              args.connection.quiet ? std::string() : wrote);
}

}  // namespace

std::unique_ptr<Command> make_write_command() {
    return std::make_unique<WriteCommand>();
}

}  // namespace kvhost
