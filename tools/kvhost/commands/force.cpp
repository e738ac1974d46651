// kvhost force ADDRESS on|off
#include <cctype>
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

struct ForceArgs {
    std::string address;
    std::string state;
    ConnectionOptions connection;
};

class ForceCommand : public Command {
  public:
    std::string_view name() const override { return "force"; }
    std::string_view summary() const override { return "Set or reset one bit device"; }
    void add_arguments(CLI::App& command) override;
    int run(CommandOutput& output) override;

  private:
    ForceArgs args;
};

void ForceCommand::add_arguments(CLI::App& command) {
    command
        .add_option("ADDRESS", args.address,
                    "The bit: CR0105, MR1203, LR715, R105, B2A, DM100.3, or T5, C5, CTC5 (their contacts)")
        ->required();
    command.add_option("STATE", args.state, "on (set) or off (reset)")
        ->required()
        ->check(one_of({"on", "off"}, "a state", true));
    add_connection_options(command, args.connection, PortChoice::SerialOrSimulator);
}

int ForceCommand::run(CommandOutput& output) {
    const std::string context = "force " + args.address;
    const AddressParse parsed = parse_address(args.address, TimerView::Contact);
    if (!parsed.ok) {
        return output.fail(ExitUsage, parsed.error, context);
    }
    std::string state = args.state;
    for (char& ch : state) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    const bool on = state == "on";
    if (int code = 0; !one_result_ready(args.connection, output, context, code)) {
        return code;
    }
    ForcePlan plan;
    if (PlanResult planned = plan_force(parsed.address, on, plan); !planned.ok) {
        return output.fail(ExitUsage, planned.error, context);
    }

    const RequestView request = request_view(plan, args.connection, option_names.timeout);
    SessionLease lease;
    if (int code = 0; !open_session(lease, args.connection, request.needed_ms, output, context, code)) {
        return code;
    }
    Session& session = lease.session();
    output.announce_port(port_name(args.connection), args.connection.baud, !args.connection.quiet);
    CallResult call = run_force_plan(session, plan);
    explain_outcome(call.outcome, call.trace, request);
    const bool ok = call.outcome.kind == OutcomeKind::Success;
    const std::string label = element_label(plan.address, 0);
    nlohmann::json document = {
        {"command", "force"},
        {"address", label},
        {"device_code", plan.address.device_code},
        {"state", on ? "on" : "off"},
        {"ok", ok},
        {"error", outcome_json(call.outcome)},
        // 1 when the controller took the set or reset, failed or not after it.
        {"written_elements", call.outcome.written_elements},
    };
    const std::string done = label + (on ? " on (set)\n" : " off (reset)\n");
    return output.finish_call(call, args.connection.trace, std::move(document), context,
                              args.connection.quiet ? std::string() : done);
}

}  // namespace

std::unique_ptr<Command> make_force_command() {
    return std::make_unique<ForceCommand>();
}

}  // namespace kvhost
