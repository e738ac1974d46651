// kvhost restore FILE: puts back what a memory file names (a dump, or a
// file kv-sim saved), and nothing else. The whole file is checked before
// the first request goes out.
#include <algorithm>
#include <cstdio>

#include "client/outcome_advice.h"
#include "client/request_runner.h"
#include "client/restore_plan.h"
#include "client/text_file.h"
#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/command_session.h"
#include "tools/kvhost/commands/commands.h"
#include "tools/kvhost/output.h"
#include "tools/kvhost/session_lease.h"

namespace kvhost {

using namespace kvclient;

namespace {

struct RestoreArgs {
    std::string path;
    bool dry_run = false;
    ConnectionOptions connection;
};

std::string step_text(const RestoreStep& step) {
    return "line " + std::to_string(step.line) + ": " + (step.force ? "force " : "write ") + step.label +
           (step.force ? (step.force_plan.on ? " on" : " off")
                       : " (" + std::to_string(step.write_plan.count) + " element(s))");
}

// Each request of the plan: its line, what it does and to what.
nlohmann::json planned_json(const RestorePlan& plan) {
    nlohmann::json list = nlohmann::json::array();
    for (const RestoreStep& step : plan.steps) {
        nlohmann::json request = {{"line", step.line},
                                  {"request", step.force ? "force" : "write"},
                                  {"address", step.label},
                                  {"elements", step.elements}};
        if (step.force) {
            request["state"] = step.force_plan.on ? "on" : "off";
        } else {
            request["values"] = values_json(step.write_plan.values);
        }
        list.push_back(std::move(request));
    }
    return list;
}

std::string range_text_of(const SkippedLine& line) {
    return line.label +
           (line.elements > 1 ? " and the " + std::to_string(line.elements - 1) + " after it" : "");
}

class RestoreCommand : public Command {
  public:
    std::string_view name() const override { return "restore"; }
    std::string_view summary() const override {
        return "Write back what a memory file names (a dump, or a memory file kv-sim saved)";
    }
    void add_arguments(CLI::App& command) override;
    int run(CommandOutput& output) override;

  private:
    RestoreArgs args;
};

void RestoreCommand::add_arguments(CLI::App& command) {
    command.add_option("FILE", args.path, "The memory file")->required();
    command.add_flag("--dry-run", args.dry_run, "Check the file and list the requests, writing nothing");
    add_connection_options(command, args.connection, PortChoice::SerialOrSimulator);
}

int RestoreCommand::run(CommandOutput& output) {
    const std::string context = "restore " + args.path;
    if (output.json() && args.connection.quiet) {
        return output.fail(ExitUsage, "--quiet and --json exclude each other", context);
    }
    if (int code = 0; !connection_ready(args.connection, output, context, code)) {
        return code;
    }
    std::string text;
    if (std::string why; !read_text_file(args.path, text, &why)) {
        return output.fail(ExitUsage, "cannot read " + args.path + ": " + why, context);
    }
    RestorePlan plan;
    if (PlanResult planned = plan_restore(text, plan); !planned.ok) {
        return output.fail(ExitUsage, planned.error + " (nothing written)", context);
    }
    // Lines of devices no one writes (AT): said, and passed over.
    nlohmann::json skipped = nlohmann::json::array();
    for (const SkippedLine& line : plan.skipped) {
        output.warn("line " + std::to_string(line.line) + ": " + range_text_of(line) +
                    " skipped: " + line.why);
        skipped.push_back(
            {{"line", line.line}, {"address", line.label}, {"elements", line.elements}, {"why", line.why}});
    }
    nlohmann::json document = {{"command", "restore"},
                               {"skipped", skipped},
                               {"file", args.path},
                               {"dry_run", args.dry_run},
                               {"requests", plan.steps.size()},
                               {"elements", plan.elements}};
    if (args.dry_run) {
        document["ok"] = true;
        document["error"] = nullptr;
        // The fields of a run, as they stand when nothing is written, and
        // the requests the run would make.
        document["written_requests"] = 0;
        document["written_elements"] = 0;
        document["planned"] = planned_json(plan);
        if (output.json()) {
            return output.emit(document, ExitSuccess);
        }
        if (!args.connection.quiet) {
            for (const RestoreStep& step : plan.steps) {
                std::printf("%s\n", step_text(step).c_str());
            }
            std::printf("would write %lu element(s) in %lu request(s)\n",
                        static_cast<unsigned long>(plan.elements),
                        static_cast<unsigned long>(plan.steps.size()));
        }
        return ExitSuccess;
    }

    // The warning for a short time-out covers the longest reply of any
    // request, as for a read.
    uint32_t needed_ms = 0;
    for (const RestoreStep& step : plan.steps) {
        const RequestView view = step.force
                                     ? request_view(step.force_plan, args.connection, option_names.timeout)
                                     : request_view(step.write_plan, args.connection, option_names.timeout);
        needed_ms = std::max(needed_ms, view.needed_ms);
    }
    SessionLease lease;
    if (int code = 0; !open_session(lease, args.connection, needed_ms, output, context, code)) {
        return code;
    }
    output.announce_port(port_name(args.connection), args.connection.baud, !args.connection.quiet);
    TraceLog trace;
    size_t done = 0;
    uint32_t elements = 0;
    const RestoreStep* failed = nullptr;
    Outcome outcome;
    for (const RestoreStep& step : plan.steps) {
        CallResult call = step.force ? run_force_plan(lease.session(), step.force_plan)
                                     : run_write_plan(lease.session(), step.write_plan);
        trace.insert(trace.end(), call.trace.begin(), call.trace.end());
        // What the controller took of this request: all of it, or the
        // commands it accepted before one failed (a failed close after an
        // accepted write included).
        elements += std::min(call.outcome.written_elements, step.elements);
        if (call.outcome.kind != OutcomeKind::Success) {
            // Stop at the first failure: what follows may depend on it, and
            // the message says how far the restore got.
            failed = &step;
            explain_outcome(call.outcome, call.trace,
                            step.force
                                ? request_view(step.force_plan, args.connection, option_names.timeout)
                                : request_view(step.write_plan, args.connection, option_names.timeout));
            outcome = std::move(call.outcome);
            break;
        }
        ++done;
    }
    const int code = exit_code_of(outcome.kind);  // ExitSuccess when no step failed
    if (failed != nullptr) {
        // The same words in text and in JSON: the line, what failed, and
        // how far the restore got.
        outcome.message = step_text(*failed) + ": " + outcome.message + "; " + std::to_string(done) +
                          " request(s) before it were written (" + std::to_string(elements) +
                          " element(s) in all)";
    }
    document["ok"] = failed == nullptr;
    document["written_requests"] = done;
    document["written_elements"] = elements;
    document["error"] = outcome_json(outcome);
    if (failed != nullptr) {
        document["failed_line"] = failed->line;
    }
    if (args.connection.trace) {
        document["trace"] = trace_json(trace);
    }
    if (output.json()) {
        return output.emit(document, code);
    }
    if (args.connection.trace) {
        output.print_trace(trace);
    }
    if (failed != nullptr) {
        output.print_outcome_failure(context, outcome);
        return code;
    }
    if (!args.connection.quiet) {
        std::printf("restored %lu element(s) from %s in %lu request(s)\n",
                    static_cast<unsigned long>(elements), args.path.c_str(),
                    static_cast<unsigned long>(done));
    }
    return ExitSuccess;
}

}  // namespace

std::unique_ptr<Command> make_restore_command() {
    return std::make_unique<RestoreCommand>();
}

}  // namespace kvhost
