// kvhost write ADDRESS VALUE...
#include <string>
#include <utility>

#include "cli_options.h"
#include "command_output.h"
#include "commands.h"
#include "output.h"
#include "request_runner.h"
#include "session_lease.h"

namespace kvhost {

// CLI11 keeps references to the fields of args and fills them while parsing, so args has to
// outlive app's parse. run_write then reads the same struct.
CLI::App* add_write_command(CLI::App& app, WriteArgs& args) {
    CLI::App* command = app.add_subcommand("write", "Write one or more values to a word device");
    command->add_option("ADDRESS", args.address, "First element: DM100, PT5, ZD1, MR1200.U, W1A ...")
        ->required();
    command
        ->add_option("VALUE", args.values,
                     "Values in --format, one per element (two words each for 32-bit and float on a "
                     "16-bit device); put -- before the first value if it is negative and kvhost "
                     "takes it for an option")
        ->required();
    // IsMember turns away any other name at parse time. capture_default_str copies what
    // args.format holds at this point into the help, so a default has to be set before this call.
    command
        ->add_option("--format", args.format, "How values are written: unsigned, signed, 32-bit, hex, float")
        ->check(CLI::IsMember({"unsigned", "signed", "32-bit", "hex", "float"}))
        ->capture_default_str();
    command->add_flag("--json", args.json, "Print the result as JSON");
    add_connection_options(*command, args.connection, PortChoice::SerialOrSimulator);
    command->footer(exit_code_footer());
    return command;
}

// The address, the flag combination and the values are all settled before the port is opened, so a
// usage error returns without touching the link.
int run_write(const WriteArgs& args) {
    CommandOutput output("write", args.json);
    const std::string context = "write " + args.address;
    const Format format = format_from_name(args.format).value_or(Format::Unsigned);
    const AddressParse parsed = parse_address(args.address, TimerView::Value);
    if (!parsed.ok) {
        return output.fail(ExitUsage, parsed.error, context);
    }
    // --quiet drops the text result and --json makes the result a document, so the pair has no
    // sensible meaning.
    if (args.json && args.connection.quiet) {
        return output.fail(ExitUsage, "--quiet and --json exclude each other", context);
    }
    WritePlan plan;
    // plan is filled through the reference and is used below only once planned.ok has held.
    if (PlanResult planned = plan_write(parsed.address, args.values, format, plan); !planned.ok) {
        return output.fail(ExitUsage, planned.error, context);
    }

    SessionLease lease;
    Failure failure;
    if (!lease.open(args.connection, failure)) {
        return output.fail(failure.exit_code, failure.message, context);
    }
    const CallResult call = run_write_plan(lease.session(), plan);
    const bool ok = call.outcome.kind == OutcomeKind::Success;
    // Built in text mode too, where finish_call leaves it unprinted. "address" repeats what the
    // user typed, while the device code, data type, count and values come from the plan.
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
    };
    const std::string wrote =
        "wrote " + std::to_string(plan.values.size()) + " value(s):\n" + render_values(plan.values);
    // The text is ready before the outcome is looked at; finish_call prints it only on success.
    // With --quiet it is empty, so a successful write prints nothing beyond a requested trace, and
    // a failure still gets its line.
    return output.finish_call(call, args.connection.trace, std::move(document), context,
                              args.connection.quiet ? std::string() : wrote);
}

}  // namespace kvhost
