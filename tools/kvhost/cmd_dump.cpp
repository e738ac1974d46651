// kvhost dump ADDRESS COUNT: a range of one device as a memory file, for
// kvhost restore or kv-sim --memory.
#include <cstdio>

#include "cli_options.h"
#include "command_output.h"
#include "commands.h"
#include "dump_text.h"
#include "output.h"
#include "request_runner.h"
#include "session_lease.h"
#include "wall_clock.h"

namespace kvhost {

CLI::App* add_dump_command(CLI::App& app, DumpArgs& args) {
    CLI::App* command = app.add_subcommand(
        "dump", "Print a range of one device as a memory file (for restore, or kv-sim --memory)");
    command->add_option("ADDRESS", args.address, "First element: DM0, EM100, MR1200.U, T0, PT0, ZD1, B0 ...")
        ->required();
    command->add_option("COUNT", args.count, "Elements to dump, in the device's own unit")
        ->required()
        ->check(CLI::Range(1u, 65535u));
    command->add_flag("--contact", args.contact, "Dump the contacts of T, C or CTC instead of their values");
    add_connection_options(*command, args.connection, PortChoice::SerialOrSimulator);
    command->footer(exit_code_footer());
    return command;
}

int run_dump(const DumpArgs& args) {
    CommandOutput output("dump", false);
    const std::string context = "dump " + args.address;
    const AddressParse parsed =
        parse_address(args.address, args.contact ? TimerView::Contact : TimerView::Value);
    if (!parsed.ok) {
        return output.fail(ExitUsage, parsed.error, context);
    }
    const DeviceInfo* info = find_device(parsed.address.device_code);
    if (args.contact && (info == nullptr || info->kind != DeviceKind::Contact)) {
        return output.fail(ExitUsage, "--contact applies to T, C and CTC", context);
    }
    if (std::string refusal = dump_refusal(parsed.address); !refusal.empty()) {
        return output.fail(ExitUsage, refusal, context);
    }
    ReadPlan plan;
    if (PlanResult planned = plan_read(parsed.address, args.count, Format::Unsigned, plan); !planned.ok) {
        return output.fail(ExitUsage, planned.error, context);
    }
    SessionLease lease;
    Failure failure;
    if (!lease.open(args.connection, failure)) {
        return output.fail(failure.exit_code, failure.message, context);
    }
    const ReadResult result = run_read_plan(lease.session(), plan);
    if (args.connection.trace) {
        // Standard output is the file; the trace goes beside it.
        std::fputs(render_trace(result.call.trace).c_str(), stderr);
    }
    if (result.call.outcome.kind != OutcomeKind::Success) {
        // Nothing of a failed read goes out: a partial dump restored later
        // would look whole.
        output.print_outcome_failure(context, result.call.outcome);
        return result.call.outcome.exit_code;
    }
    if (args.connection.quiet) {
        return ExitSuccess;
    }
    const std::string text = "# kvhost dump " + args.address + " " + std::to_string(args.count) +
                             (args.contact ? " --contact" : "") + " from " +
                             lease.session().port_description() + " at " + iso8601_now() + "\n" +
                             dump_lines(plan, result.values);
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
        std::fprintf(stderr, "%s\n",
                     failure_line(context, "cannot write the dump to standard output").c_str());
        return ExitVerifyFailed;
    }
    return ExitSuccess;
}

}  // namespace kvhost
