// kvhost force ADDRESS on|off
#include <cctype>
#include <string>
#include <utility>

#include "cli_options.h"
#include "command_output.h"
#include "commands.h"
#include "output.h"
#include "request_runner.h"
#include "session_lease.h"

namespace kvhost {

CLI::App* add_force_command(CLI::App& app, ForceArgs& args) {
    CLI::App* command = app.add_subcommand("force", "Set or reset one bit device");
    command
        ->add_option("ADDRESS", args.address,
                     "The bit: CR0105, MR1203, LR715, R105, B2A, DM100.3, or T5, C5, CTC5 (their contacts)")
        ->required();
    command->add_option("STATE", args.state, "on (set) or off (reset)")
        ->required()
        ->check(CLI::IsMember({"on", "off"}, CLI::ignore_case));
    command->add_flag("--json", args.json, "Print the result as JSON");
    add_connection_options(*command, args.connection, PortChoice::SerialOrSimulator);
    command->footer(exit_code_footer());
    return command;
}

int run_force(const ForceArgs& args) {
    CommandOutput output("force", args.json);
    const std::string context = "force " + args.address;
    const AddressParse parsed = parse_address(args.address, TimerView::Contact);
    if (!parsed.ok) {
        return output.fail(ExitUsage, parsed.error, context);
    }
    if (args.json && args.connection.quiet) {
        return output.fail(ExitUsage, "--quiet and --json exclude each other", context);
    }
    std::string state = args.state;
    for (char& ch : state) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    const bool on = state == "on";
    ForcePlan plan;
    if (PlanResult planned = plan_force(parsed.address, on, plan); !planned.ok) {
        return output.fail(ExitUsage, planned.error, context);
    }

    SessionLease lease;
    Failure failure;
    if (!lease.open(args.connection, failure)) {
        return output.fail(failure.exit_code, failure.message, context);
    }
    const CallResult call = run_force_plan(lease.session(), plan);
    const bool ok = call.outcome.kind == OutcomeKind::Success;
    const std::string label = element_label(plan.address, 0);
    nlohmann::json document = {
        {"command", "force"},         {"address", label}, {"device_code", plan.address.device_code},
        {"state", on ? "on" : "off"}, {"ok", ok},         {"error", outcome_json(call.outcome)},
    };
    const std::string done = label + (on ? " on (set)\n" : " off (reset)\n");
    return output.finish_call(call, args.connection.trace, std::move(document), context,
                              args.connection.quiet ? std::string() : done);
}

}  // namespace kvhost
