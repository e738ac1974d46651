// kvhost demo: a short session against the built-in simulator that writes,
// reads back and forces devices of each kind, and succeeds only if every
// read returns what was written.
#include <cstdio>
#include <optional>

#include "client/outcome_advice.h"
#include "client/request_runner.h"
#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/commands/commands.h"
#include "tools/kvhost/output.h"
#include "tools/kvhost/port_signals.h"

namespace kvhost {

using namespace kvclient;

namespace {

// What one step did. ok starts as false, so a step that does not get as far as its call counts as
// failed. expected stays empty for writes and forces, which have nothing to compare.
struct StepRecord {
    std::string title;
    bool ok = false;
    std::vector<std::string> got;
    std::vector<std::string> expected;
    Outcome outcome;
    TraceLog trace;
};

// Runs the script's steps on one session and keeps a record of each. Every step plans its request,
// runs it, and ends in finish, which prints, stores the record and says whether to go on. The
// session and output are held by reference and must outlive this object.
class Demo {
  public:
    Demo(Session& session, const CommandOutput& output)
        : session_(session), output_(output), json_(output.json()) {}

    // Each returns false when the request itself failed, which ends the demo.
    bool write(const std::string& address, std::vector<std::string> values, Format format = Format::Unsigned);
    bool expect(const std::string& address, uint32_t count, std::vector<std::string> expected,
                Format format = Format::Unsigned);
    bool force(const std::string& address, bool on);

    const std::vector<StepRecord>& steps() const { return steps_; }
    bool all_matched() const;
    // Holds a value only when a request failed or did not plan. A value read back wrong leaves it
    // empty and shows in all_matched instead.
    std::optional<Outcome> failure() const { return failure_; }

  private:
    bool finish(StepRecord record);
    // The step's address or values do not plan: a fault of the demo's own
    // script, not of the request.
    bool unplanned(StepRecord record);
    // The step's call has run: its outcome and trace go into the record.
    static void take_call(StepRecord& record, CallResult call, const RequestView& request);
    static std::string title_of(const std::string& verb, const std::string& address, const std::string& rest,
                                Format format);

    Session& session_;
    const CommandOutput& output_;
    bool json_;
    std::vector<StepRecord> steps_;
    std::optional<Outcome> failure_;
    // When the first traced packet was sent. Later traces are rendered against it too, so the
    // times of all steps share one zero.
    std::optional<uint32_t> base_time_;
};

std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& item : texts) {
        text += (text.empty() ? "" : " ") + item;
    }
    return text;
}

// Builds the step's text in the form of a kvhost command line, such as "read DM100 3". Unsigned is
// left out, and any other format is added as --format.
std::string Demo::title_of(const std::string& verb, const std::string& address, const std::string& rest,
                           Format format) {
    std::string title = verb + " " + address + (rest.empty() ? "" : " " + rest);
    if (format != Format::Unsigned) {
        title += " --format " + std::string(format_name(format));
    }
    return title;
}

// The common end of every step. Its return value tells whether the request succeeded, not whether
// the values matched, so a mismatch is recorded and the script goes on.
bool Demo::finish(StepRecord record) {
    const bool request_failed = record.outcome.kind != OutcomeKind::Success;
    if (!json_) {
        std::string result = record.ok ? "ok" : "FAILED";
        // The expected values are shown only for a read that succeeded and differed. When the
        // request itself failed there is nothing to compare, and its message is printed further
        // down.
        if (!record.expected.empty() && record.outcome.kind == OutcomeKind::Success) {
            result += record.ok ? "" : " (expected " + joined(record.expected) + ")";
        }
        std::string line = record.title;
        if (!record.got.empty()) {
            line += "  ->  " + joined(record.got);
        }
        // The record is not in steps_ yet, hence the + 1: the first step is numbered 1.
        std::printf("[%2zu] %-58s %s\n", steps_.size() + 1, line.c_str(), result.c_str());
        if (!record.trace.empty()) {
            if (!base_time_) {
                base_time_ = record.trace.front().sent_time;
            }
            std::fputs(indent(render_trace(record.trace, *base_time_), "       ").c_str(), stdout);
        }
        if (request_failed) {
            std::printf("%s\n", indent(failure_line(record.title, record.outcome.message), "     ").c_str());
        }
        // Makes each step appear as it is done, and ahead of anything written to standard error
        // later.
        output_.flush();
    }
    if (request_failed) {
        failure_ = record.outcome;
    }
    steps_.push_back(std::move(record));
    return !request_failed;
}

// A Usage outcome counts as a failed request in finish, so the script stops here and the exit code
// is taken from that kind.
bool Demo::unplanned(StepRecord record) {
    record.outcome = Outcome{OutcomeKind::Usage, "demo step does not plan", 0, 0};
    return finish(std::move(record));
}

void Demo::take_call(StepRecord& record, CallResult call, const RequestView& request) {
    // Said for the request, as a read or write of its own says it: the
    // time a reply needed, and below 9600 baud the controller's rate.
    explain_outcome(call.outcome, call.trace, request);
    record.outcome = std::move(call.outcome);
    record.trace = std::move(call.trace);
}

// Success means that the request was accepted; whether the device holds the values is left to a
// following expect.
bool Demo::write(const std::string& address, std::vector<std::string> values, Format format) {
    StepRecord record;
    record.title = title_of("write", address, joined(values), format);
    const AddressParse parsed = parse_address(address);
    WritePlan plan;
    if (!parsed.ok || !plan_write(parsed.address, values, format, plan).ok) {
        return unplanned(std::move(record));
    }
    take_call(record, run_write_plan(session_, plan),
              request_view(plan, session_.options(), option_names.timeout));
    record.ok = record.outcome.kind == OutcomeKind::Success;
    return finish(std::move(record));
}

// count is in device elements, not values: two DM words in 32-bit format give one value. The
// comparison is between texts, so expected has to be spelled exactly as the format renders it,
// with "0x00F8" for hex, and be of the same length.
bool Demo::expect(const std::string& address, uint32_t count, std::vector<std::string> expected,
                  Format format) {
    StepRecord record;
    record.title = title_of("read", address, std::to_string(count), format);
    record.expected = std::move(expected);
    const AddressParse parsed = parse_address(address);
    ReadPlan plan;
    if (!parsed.ok || !plan_read(parsed.address, count, format, plan).ok) {
        return unplanned(std::move(record));
    }
    ReadResult result = run_read_plan(session_, plan);
    // Only the call part of result is moved out; result.values is still whole for the loop below.
    take_call(record, std::move(result.call), request_view(plan, session_.options(), option_names.timeout));
    for (const ShownValue& value : result.values) {
        record.got.push_back(value.text);
    }
    record.ok = record.outcome.kind == OutcomeKind::Success && record.got == record.expected;
    return finish(std::move(record));
}

bool Demo::force(const std::string& address, bool on) {
    StepRecord record;
    record.title = title_of("force", address, on ? "on" : "off", Format::Unsigned);
    // Forcing acts on an on/off state, so an address is parsed with the Contact view here, where
    // run_write asks for Value.
    const AddressParse parsed = parse_address(address, TimerView::Contact);
    ForcePlan plan;
    if (!parsed.ok || !plan_force(parsed.address, on, plan).ok) {
        return unplanned(std::move(record));
    }
    take_call(record, run_force_plan(session_, plan),
              request_view(plan, session_.options(), option_names.timeout));
    record.ok = record.outcome.kind == OutcomeKind::Success;
    return finish(std::move(record));
}

// False for an empty list too, so a run that recorded no step does not pass as a success.
bool Demo::all_matched() const {
    for (const StepRecord& step : steps_) {
        if (!step.ok) {
            return false;
        }
    }
    return !steps_.empty();
}

// The session itself: every kind of device, each value read back.
void run_steps(Demo& demo) {
    // The && chain stops at the first failed request, while a mismatch lets it go on. The order
    // matters, as reads rely on the writes before them. -123456 is 0xFFFE1DC0, and the low word
    // comes first: 0x1DC0, then 0xFFFE. MR1203 is bit 3 of MR1200.U, so forcing it on gives
    // 0x0008. In DM200, 0x00F0 with bit 3 set is 0x00F8, and clearing bit 4 (0x0010) then leaves
    // 0x00E8, with bit 3 still 1.
    const bool done =
        // DM words, and two words as one 32-bit value and as a float.
        demo.write("DM100", {"1234", "65535", "0"}) && demo.expect("DM100", 3, {"1234", "65535", "0"}) &&
        demo.write("DM110", {"-123456"}, Format::Bits32) &&
        demo.expect("DM110", 2, {"-123456"}, Format::Bits32) &&
        demo.expect("DM110", 2, {"0x1DC0", "0xFFFE"}, Format::Hex) &&
        demo.write("DM120", {"3.5"}, Format::Float) && demo.expect("DM120", 2, {"3.5"}, Format::Float) &&
        // A timer's 32-bit set value, beyond 16 bits.
        demo.write("PT5", {"100000"}) && demo.expect("PT5", 1, {"100000"}) &&
        // ZD: a Z register as a double word; both halves differ, so a
        // swapped pair shows.
        demo.write("ZD1", {"0x12345678"}, Format::Hex) &&
        demo.expect("ZD1", 1, {"0x12345678"}, Format::Hex) &&
        // A relay word and one relay of it, both ways round.
        demo.write("MR1200.U", {"0x0000"}, Format::Hex) && demo.force("MR1203", true) &&
        demo.expect("MR1200.U", 1, {"0x0008"}, Format::Hex) && demo.expect("MR1203", 1, {"1"}) &&
        demo.force("MR1203", false) && demo.expect("MR1203", 3, {"0", "0", "0"}) &&
        // A bit of a DM word: the other fifteen bits stay.
        demo.write("DM200", {"0x00F0"}, Format::Hex) && demo.force("DM200.3", true) &&
        demo.expect("DM200", 1, {"0x00F8"}, Format::Hex) && demo.force("DM200.4", false) &&
        demo.expect("DM200", 1, {"0x00E8"}, Format::Hex) && demo.expect("DM200.3", 1, {"1"});
    (void)done;  // a failed request ends the row; the steps record why
}

// The parser fills connection_ and run reads it afterwards, so the object has to live through
// both.
class DemoCommand : public Command {
  public:
    std::string_view name() const override { return "demo"; }
    std::string_view summary() const override {
        return "Run a short session against the built-in simulator: write, read back and force devices "
               "of each kind, with the packet trace";
    }
    std::string_view json_help() const override { return "Print the steps as JSON"; }
    bool runs_in_shell() const override { return false; }
    void add_arguments(CLI::App& command) override {
        add_connection_options(command, connection_, PortChoice::SimulatorOnly);
    }
    int run(CommandOutput& output) override;

  private:
    ConnectionOptions connection_;
};

// Opens a session of its own instead of a lease, runs the script, then derives one exit code from
// the records and reports in text or JSON.
int DemoCommand::run(CommandOutput& output) {
    const bool json = output.json();
    // A copy, so that clearing the port leaves the parsed options as they were.
    ConnectionOptions connection = connection_;
    connection.port.clear();  // the demo writes devices: only ever to the simulator
    Session session;
    // Set before open, so the policy is already in place when the session starts to use the port.
    session.set_stop_policy(&port_stop_policy());
    Failure failure;
    if (!session.open(connection, failure)) {
        return output.fail(failure);
    }
    output.watch_log(session);
    // The false holds back the usual port line, because the text line below names the port itself;
    // JSON documents still get "port" and "baud".
    output.announce_port(session.port_description(), connection.baud, false);
    if (!json) {
        std::printf("kvhost demo: %s at %lu baud, driver %s\n", session.port_description().c_str(),
                    static_cast<unsigned long>(connection.baud), session.driver().path.c_str());
    }
    Demo demo(session, output);
    run_steps(demo);

    int code = ExitSuccess;
    // A failed request is looked at first: its step is not ok either, so testing all_matched first
    // would report every failure as ExitVerifyFailed and lose its kind.
    if (const std::optional<Outcome> failed = demo.failure()) {
        code = exit_code_of(failed->kind);
    } else if (!demo.all_matched()) {
        code = ExitVerifyFailed;
    }
    // finish printed nothing in this mode, so all steps go out here in one document, including the
    // one that ended the run.
    if (json) {
        nlohmann::json steps = nlohmann::json::array();
        for (const StepRecord& step : demo.steps()) {
            steps.push_back({{"step", step.title},
                             {"ok", step.ok},
                             {"values", step.got},
                             {"expected", step.expected},
                             {"error", outcome_json(step.outcome)},
                             {"trace", trace_json(step.trace)}});
        }
        return output.emit({{"command", "demo"}, {"ok", code == ExitSuccess}, {"steps", steps}}, code);
    }
    if (code == ExitSuccess) {
        std::printf("demo: %zu steps, every value read back as written\n", demo.steps().size());
    } else if (code == ExitVerifyFailed) {
        std::printf("demo: a value read back differs from what was written\n");
    } else {
        // Any code but the two above was taken from failure(), so it holds a value here and can be
        // dereferenced.
        std::fprintf(stderr, "%s\n", failure_line("demo", demo.failure()->message).c_str());
    }
    return code;
}

}  // namespace

std::unique_ptr<Command> make_demo_command() {
    return std::make_unique<DemoCommand>();
}

}  // namespace kvhost
