#include "line_thread.h"

#include <algorithm>
#include <chrono>

#include "client/merged_read.h"
#include "client/outcome_advice.h"
#include "client/request_runner.h"
#include "client/request_timing.h"
#include "client/text_file.h"
#include "line_settings.h"
#include "log.h"

namespace kvgate {

namespace {

// How long the thread sleeps at most with nothing due: it also re-checks
// the tags' quality then.
constexpr uint64_t idle_wake_ms = 100;

// Whether a request's own command (not only the bracket or the speed
// change) went out: only then may the controller have carried it out.
bool command_sent(const kvclient::TraceLog& trace) {
    return std::any_of(trace.begin(), trace.end(), [](const kvclient::TraceEntry& entry) {
        return entry.sent != "CR\r\n" && entry.sent != "CQ\r\n" && entry.sent.rfind("SP ", 0) != 0;
    });
}

// A request that went through with line faults on the way: some of its
// exchanges had to be repeated.
bool repeated(const kvclient::TraceLog& trace) {
    return std::any_of(trace.begin(), trace.end(), [](const kvclient::TraceEntry& entry) {
        return entry.result != KV1000_RECEIVE_COMPLETE;
    });
}

// The outcome said for the request: which elements the controller
// refused, what time-out a reply needed.
void explain(kvclient::Outcome& outcome, const kvclient::TraceLog& trace, const kvclient::ReadPlan& plan,
             const kvclient::ConnectionOptions& connection) {
    kvclient::explain_outcome(outcome, trace,
                              kvclient::request_view(plan, connection, line_setting_names.timeout));
}

uint32_t percent(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0 : static_cast<uint32_t>((part * 100 + whole / 2) / whole);
}

}  // namespace

uint64_t steady_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t steady_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The result is in the order of config.tags, so one index serves for a tag's interval, its layout
// and its configuration.
std::vector<uint32_t> poll_intervals(const Config& config) {
    std::vector<uint32_t> intervals;
    for (const TagConfig& tag : config.tags) {
        intervals.push_back(tag.poll_ms);
    }
    return intervals;
}

uint32_t request_limit_ms(const LineConfig& line) {
    return line.timeout_ms * (line.retries + 1);
}

uint32_t stop_limit_ms(const Config& config) {
    return request_limit_ms(config.line) + (config.mqtt.enabled ? 2000 : 0) +
           (config.sparkplug.enabled ? 2000 : 0) + 1000;
}

LineThread::LineThread(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
                       GatewayFigures& figures, std::unique_ptr<kvclient::Session> session)
    : config_(config),
      map_(map),
      store_(store),
      writes_(writes),
      figures_(figures),
      planner_(map, poll_intervals(config), config.line.span, steady_ms()),
      refused_(map.size(), false) {
    if (session) {
        session_ = std::move(session);
    }
}

LineThread::~LineThread() {
    stop();
}

bool LineThread::open(std::string& error) {
    kvclient::Failure failure;
    if (!session_->open(connection_options(config_.line), failure)) {
        error = failure.message;
        return false;
    }
    if (!config_.line.memory.empty()) {
        std::string text;
        if (std::string why; !kvclient::read_text_file(config_.line.memory, text, &why)) {
            error = "cannot read the simulator's memory file " + config_.line.memory + ": " + why;
            return false;
        }
        const kvclient::HostApi& host = session_->host();
        if (host.pelkor_simulator_load_memory == nullptr) {
            error = "the host library cannot seed the simulator's memory";
            return false;
        }
        if (host.pelkor_simulator_load_memory(session_->port(), text.c_str()) != PELKOR_OK) {
            error = config_.line.memory + ": " +
                    (host.pelkor_last_error != nullptr ? host.pelkor_last_error() : "not a memory file");
            return false;
        }
    }
    return true;
}

void LineThread::start() {
    thread_ = std::thread([this] {
        run();
        std::lock_guard<std::mutex> lock(finished_mutex_);
        finished_ = true;
        finished_cv_.notify_all();
    });
}

std::unique_ptr<kvclient::Session> LineThread::detach(const std::string& why) {
    writes_.stop();
    for (WriteRequest& request : writes_.take_all()) {
        request.done(WriteOutcome{false, why});
    }
    // The request on the line ends by itself, within its own limits: a stop
    // of the session would close the driver for good.
    if (thread_.joinable()) {
        thread_.join();
    }
    return std::move(session_);
}

void LineThread::stop() {
    writes_.stop();
    // Writes that have not reached the line never will: their clients hear so now.
    for (WriteRequest& request : writes_.take_all()) {
        request.done(WriteOutcome{false, "the gateway is stopping"});
    }
    if (thread_.joinable()) {
        // A read changes nothing in the controller: it ends at once. A
        // write on the line finishes, within what one request may take.
        if (activity_.load() == Reading) {
            session_->request_stop();
        }
        std::unique_lock<std::mutex> lock(finished_mutex_);
        if (!finished_cv_.wait_for(lock, std::chrono::milliseconds(request_limit_ms(config_.line)),
                                   [this] { return finished_; })) {
            log_warning("the write on the line did not end within " +
                        std::to_string(request_limit_ms(config_.line)) + " ms; it is stopped");
            session_->request_stop();
        }
        lock.unlock();
        thread_.join();
    }
    if (session_) {
        // Tells the driver communication is closing and closes the port; the
        // host library puts the device's settings back as it found them.
        session_.reset();
    }
}

bool LineThread::begin(Activity activity) {
    // Set before the stop mark is looked at, so that a stop either sees the
    // line busy or is seen here: a read never starts unnoticed by a stop.
    activity_.store(activity);
    if (writes_.stopped()) {
        activity_.store(Idle);
        return false;
    }
    return true;
}

bool LineThread::step(uint64_t now_ms) {
    // Writes wait for no poll: every one queued goes before the next read,
    // the fronts in turn.
    WriteRequest request;
    while (begin(Writing) && writes_.take(request)) {
        write(request);
        activity_.store(Idle);
    }
    activity_.store(Idle);
    store_.check_quality(now_ms);
    PollRequest poll;
    if (!planner_.next(now_ms, poll) || !begin(Reading)) {
        return false;
    }
    read(poll);
    activity_.store(Idle);
    if (planner_.rounds() != rounds_seen_) {
        round_done();
    }
    report_overruns(now_ms);
    figures_.overruns.store(static_cast<uint32_t>(planner_.overruns()));
    return true;
}

void LineThread::round_done() {
    rounds_seen_ = planner_.rounds();
    figures_.round_ms.store(static_cast<uint32_t>(std::min<uint64_t>(planner_.cycle_ms(), 65535)));
    figures_.line_round_ms.store(static_cast<uint32_t>(std::min<uint64_t>(round_line_ms_, 65535)));
    round_line_ms_ = 0;
}

void LineThread::run() {
    while (!writes_.stopped()) {
        // The service watchdog's sign of life: a thread stuck in a call
        // stops counting.
        figures_.line_steps.fetch_add(1);
        const uint64_t now = steady_ms();
        if (step(now)) {
            continue;
        }
        const uint64_t wake = std::min(planner_.next_due_ms(), now + idle_wake_ms);
        writes_.wait_until(std::chrono::steady_clock::time_point(std::chrono::milliseconds(wake)));
    }
}

std::string LineThread::overrun_cause(uint64_t now_ms) const {
    const LineTime& t = spent_;
    // Shares of the time since the last report, idle time included: a plan
    // that fits leaves the line idle part of the time.
    const uint64_t elapsed = std::max<uint64_t>(1, now_ms - t.since_ms);
    std::string shares;
    auto add = [&shares, elapsed](uint64_t ms, const std::string& what) {
        if (ms > 0) {
            shares += (shares.empty() ? "" : ", ") + std::to_string(percent(ms, elapsed)) + "% " + what;
        }
    };
    std::string names;
    size_t named = 0;
    for (size_t tag : t.failing_tags) {
        if (++named > 5) {
            names += ", ...";
            break;
        }
        names += (names.empty() ? "" : ", ") + config_.tags[tag].name;
    }
    add(t.failed_reads_ms, "on reads that failed (" + names + ")");
    add(t.writes_ms, "on " + std::to_string(t.writes) + " write(s)");
    add(t.retried_reads_ms, "on reads repeated after faults on the line");
    add(t.clean_reads_ms, "on the poll plan's reads");
    // The plan's own reads are the cause only when they alone keep the
    // line nearly busy; else the largest of the rest is.
    std::string cause = "the poll plan asks for more reads than the line carries";
    if (percent(t.clean_reads_ms, elapsed) < 80) {
        const uint64_t largest = std::max({t.failed_reads_ms, t.retried_reads_ms, t.writes_ms});
        if (largest == 0) {
            cause = "the line was late, though no cause shows (a loaded machine?)";
        } else if (largest == t.failed_reads_ms) {
            cause = "failing tags take the line's time";
        } else if (largest == t.writes_ms) {
            cause = "writes take the line's time";
        } else {
            cause = "faults on the line take its time";
        }
    }
    return "the line spent " + (shares.empty() ? std::string("no time") : shares) + ": " + cause;
}

void LineThread::report_overruns(uint64_t now_ms) {
    // At most once a minute, so that a line that cannot keep up is said
    // plainly without filling the log.
    constexpr uint64_t report_every_ms = 60000;
    const uint64_t overruns = planner_.overruns();
    if (planner_.rounds() < 2) {
        // The first round includes the link's set-up (a break, the speed
        // change): what it and the round after it miss says nothing about
        // the plan.
        overruns_reported_ = overruns;
        spent_ = LineTime{};
        spent_.since_ms = now_ms;
        return;
    }
    if (overruns == overruns_reported_ || now_ms - overrun_report_ms_ < report_every_ms) {
        return;
    }
    log_warning("the line cannot keep up: tags missed " + std::to_string(overruns - overruns_reported_) +
                " poll interval(s) since the last report; " + overrun_cause(now_ms));
    overruns_reported_ = overruns;
    overrun_report_ms_ = now_ms;
    spent_ = LineTime{};
    spent_.since_ms = now_ms;
}

void LineThread::count(bool ok, const kvclient::Outcome& outcome) {
    (ok ? figures_.requests_done : figures_.requests_failed).fetch_add(1);
    figures_.last_status.store(ok ? 0u : outcome.status);
    if (!ok) {
        // A read whose values did not all come is a reply that was wrong.
        const size_t kind = static_cast<size_t>(
            outcome.kind == kvclient::OutcomeKind::Success ? kvclient::OutcomeKind::BadReply : outcome.kind);
        if (kind < outcome_kind_slots) figures_.failures_by_kind[kind].fetch_add(1);
    }
}

void LineThread::tag_failed(size_t tag, const kvclient::Outcome& outcome, uint64_t now_ms,
                            bool line_failing) {
    store_.failed(tag, outcome.message);
    const bool refused = kvclient::refused(outcome);
    // A tag that fails while the line answers backs off. While the whole
    // line fails there is nothing to save: every tag keeps its interval,
    // so that the first read after the line is back finds it at once.
    if (refused || !line_failing) {
        planner_.failed(tag, now_ms);
        figures_.backoffs.fetch_add(1);
    }
    if (refused) {
        // This tag's own trouble, not the line's: said once per tag.
        const TagLayout& layout = map_.layout(tag);
        log(refused_[tag] ? LogLevel::Debug : LogLevel::Warning,
            "tag " + config_.tags[tag].name + " (" +
                kvclient::range_text(address_of_element(layout.device_code, layout.first_element),
                                     layout.elements) +
                ") cannot be read: " + outcome.message + "; the other tags go on, and it is tried every " +
                std::to_string(planner_.current_interval_ms(tag)) + " ms at most");
    }
    refused_[tag] = refused;
    spent_.failing_tags.insert(tag);
}

void LineThread::read(const PollRequest& request) {
    const uint64_t started = steady_ms();
    const bool was_failing = failing_;
    const kvclient::Address address = address_of_element(request.device_code, request.first_element);
    kvclient::ReadPlan plan;
    const kvclient::PlanResult planned =
        kvclient::plan_read(address, request.elements, kvclient::Format::Unsigned, plan);
    std::vector<kvclient::ReadPlan> parts;
    for (size_t tag : request.tags) {
        const TagLayout& layout = map_.layout(tag);
        kvclient::ReadPlan part;
        kvclient::plan_read(address_of_element(layout.device_code, layout.first_element), layout.elements,
                            kvclient::Format::Unsigned, part);
        parts.push_back(part);
    }
    kvclient::MergedRead result;
    if (planned.ok) {
        const uint64_t began_us = steady_us();
        result = kvclient::read_merged(*session_, plan, parts);
        figures_.line_busy_us.fetch_add(steady_us() - began_us);
    } else {
        result.merged.call.outcome.kind = kvclient::OutcomeKind::Usage;
        result.merged.call.outcome.message = planned.error;
    }
    const uint64_t now = steady_ms();
    explain(result.merged.call.outcome, result.merged.call.trace, plan, session_->options());
    for (size_t position = 0; position < result.parts.size(); ++position) {
        explain(result.parts[position].call.outcome, result.parts[position].call.trace, parts[position],
                session_->options());
    }
    const kvclient::Outcome& merged = result.merged.call.outcome;
    if (merged.kind == kvclient::OutcomeKind::Stopped) {
        return;  // the gateway is stopping: this read says nothing of the tags
    }
    const bool merged_ok =
        merged.kind == kvclient::OutcomeKind::Success && result.merged.values.size() == request.elements;
    count(merged_ok, merged);
    for (const kvclient::ReadResult& part : result.parts) {
        count(part.call.outcome.kind == kvclient::OutcomeKind::Success, part.call.outcome);
    }

    bool any_failed = false;
    bool line_failed = false;  // a failure of the line itself, not a refusal
    for (size_t position = 0; position < request.tags.size(); ++position) {
        const size_t tag = request.tags[position];
        const TagLayout& layout = map_.layout(tag);
        const std::vector<kvclient::ShownValue>* values = nullptr;
        uint32_t offset = 0;
        const kvclient::Outcome* outcome = &merged;
        if (merged_ok) {
            values = &result.merged.values;
            offset = layout.first_element - request.first_element;
        } else if (!result.parts.empty()) {
            const kvclient::ReadResult& own = result.parts[position];
            outcome = &own.call.outcome;
            if (own.call.outcome.kind == kvclient::OutcomeKind::Success &&
                own.values.size() == layout.elements) {
                values = &own.values;
            }
        }
        if (values == nullptr) {
            any_failed = true;
            line_failed = line_failed || !kvclient::refused(*outcome);
            tag_failed(tag, *outcome, now, was_failing);
            continue;
        }
        if (refused_[tag]) {
            log_info("tag " + config_.tags[tag].name + " reads again");
            refused_[tag] = false;
        }
        planner_.succeeded(tag);
        std::vector<uint16_t> registers;
        registers.reserve(layout.registers);
        for (uint32_t element = offset; element < offset + layout.elements; ++element) {
            const uint32_t raw = (*values)[element].raw;
            registers.push_back(static_cast<uint16_t>(raw));
            if (layout.double_word_device) {
                registers.push_back(static_cast<uint16_t>(raw >> 16));
            }
        }
        store_.store(tag, registers, now);
    }

    const uint64_t took = now - started;
    round_line_ms_ += took;
    if (any_failed) {
        spent_.failed_reads_ms += took;
    } else if (repeated(result.trace)) {
        spent_.retried_reads_ms += took;
    } else {
        spent_.clean_reads_ms += took;
    }
    if (line_failed) {
        if (merged_ok || result.parts.empty()) {
            log(failing_ ? LogLevel::Debug : LogLevel::Warning,
                "read of " + kvclient::range_text(address, request.elements) + " failed: " + merged.message);
        }
        failing_ = true;
    } else if (failing_ && (merged_ok || !result.parts.empty())) {
        // The line answers: the tags that failed with it need not wait out
        // their back-off.
        log_info("the line answers again");
        failing_ = false;
        for (size_t tag = 0; tag < map_.size(); ++tag) {
            if (planner_.backing_off(tag) && !refused_[tag]) {
                planner_.retry_now(tag, now);
            }
        }
    }
}

std::optional<std::vector<uint16_t>> LineThread::read_back(size_t tag, uint32_t offset, uint32_t registers) {
    const TagLayout& layout = map_.layout(tag);
    const bool pairs = layout.space == Space::Holding && layout.double_word_device;
    const uint32_t first = layout.first_element + (pairs ? offset / 2 : offset);
    const uint32_t elements = pairs ? registers / 2 : registers;
    kvclient::ReadPlan plan;
    if (!kvclient::plan_read(address_of_element(layout.device_code, first), elements,
                             kvclient::Format::Unsigned, plan)
             .ok) {
        return std::nullopt;
    }
    const kvclient::ReadResult result = kvclient::run_read_plan(*session_, plan);
    const bool ok =
        result.call.outcome.kind == kvclient::OutcomeKind::Success && result.values.size() == elements;
    count(ok, result.call.outcome);
    if (!ok) {
        return std::nullopt;
    }
    std::vector<uint16_t> held;
    for (const kvclient::ShownValue& value : result.values) {
        held.push_back(static_cast<uint16_t>(value.raw));
        if (pairs) {
            held.push_back(static_cast<uint16_t>(value.raw >> 16));
        }
    }
    return held;
}

// What became of a write: its outcome for the client, and what the
// controller holds when it failed part-way.
struct LineThread::Carried {
    WriteOutcome outcome;
    uint32_t written = 0;    // leading registers (or coils) written when it failed part-way
    bool partial = false;    // some of it was written
    bool confirmed = false;  // reported failed, but the controller holds what was asked
};

LineThread::Carried LineThread::carry_out(const WriteRequest& request) {
    const TagLayout& layout = map_.layout(request.tag);
    const uint32_t asked = static_cast<uint32_t>(request.registers.size());
    Carried carried;
    if (layout.space == Space::Coil) {
        // Bit by bit: the controller sets or resets one bit per command.
        for (uint32_t i = 0; i < asked; ++i) {
            const kvclient::Address address =
                address_of_element(layout.device_code, layout.first_element + request.offset + i);
            kvclient::ForcePlan plan;
            if (const kvclient::PlanResult planned =
                    kvclient::plan_force(address, request.registers[i] != 0, plan);
                !planned.ok) {
                carried.outcome = WriteOutcome{false, planned.error};
                break;
            }
            const kvclient::CallResult call = kvclient::run_force_plan(*session_, plan);
            const bool ok = call.outcome.kind == kvclient::OutcomeKind::Success;
            count(ok, call.outcome);
            if (ok) {
                carried.written = i + 1;
                continue;
            }
            // A reply lost after the controller carried the command out
            // reads as a failure: the controller's memory says which it was.
            if (call.outcome.kind != kvclient::OutcomeKind::Stopped && command_sent(call.trace)) {
                const std::optional<std::vector<uint16_t>> held =
                    read_back(request.tag, request.offset + i, 1);
                if (held && (*held)[0] == request.registers[i]) {
                    carried.confirmed = true;
                    carried.written = i + 1;
                    continue;
                }
                if (!held) {
                    carried.outcome.message = call.outcome.message +
                                              " (reading it back failed too: the controller may hold the new "
                                              "value of " +
                                              kvclient::element_label(address, 0) + ")";
                }
            }
            if (carried.outcome.message.empty()) {
                carried.outcome.message = call.outcome.message;
            }
            carried.partial = i > 0;
            return carried;
        }
        carried.outcome.ok = carried.written == asked;
        return carried;
    }
    const uint32_t element_offset = layout.double_word_device ? request.offset / 2 : request.offset;
    kvclient::WritePlan plan;
    plan.address = address_of_element(layout.device_code, layout.first_element + element_offset);
    plan.data_type = layout.double_word_device ? kvclient::data_type_double_word : kvclient::data_type_word;
    plan.count = static_cast<uint16_t>(layout.double_word_device ? asked / 2 : asked);
    for (uint16_t word : request.registers) {
        plan.data.push_back(static_cast<uint8_t>(word));
        plan.data.push_back(static_cast<uint8_t>(word >> 8));
    }
    const kvclient::CallResult call = kvclient::run_write_plan(*session_, plan);
    const bool ok = call.outcome.kind == kvclient::OutcomeKind::Success;
    count(ok, call.outcome);
    if (ok) {
        carried.outcome.ok = true;
        carried.written = asked;
        return carried;
    }
    carried.outcome.message = call.outcome.message;
    if (call.outcome.kind == kvclient::OutcomeKind::Stopped || !command_sent(call.trace)) {
        return carried;
    }
    const std::optional<std::vector<uint16_t>> held = read_back(request.tag, request.offset, asked);
    if (!held) {
        carried.outcome.message +=
            " (reading it back failed too: the controller may hold some of the values)";
        return carried;
    }
    if (*held == request.registers) {
        carried.outcome.ok = true;
        carried.confirmed = true;
        carried.written = asked;
        return carried;
    }
    // A write of several commands stops at the first that fails; those
    // before it were carried out.
    while (carried.written < asked && (*held)[carried.written] == request.registers[carried.written]) {
        ++carried.written;
    }
    carried.partial = carried.written > 0 && plan.count > 1;
    if (!carried.partial) {
        carried.written = 0;
    }
    return carried;
}

void LineThread::write(WriteRequest& request) {
    if (request.wanted && !request.wanted()) {
        // Its client hung up before the write reached the line: it can never
        // hear the outcome, and may have written again since on a new
        // connection, which may have been taken first. Carried out now, the
        // old write could undo the newer one its client was told is there.
        figures_.writes_failed.fetch_add(1);
        const std::string why =
            "its Modbus client closed its connection before the write reached the line; it was not carried "
            "out";
        log_info("write to tag " + config_.tags[request.tag].name + " dropped: " + why);
        request.done(WriteOutcome{false, why});
        return;
    }
    const uint64_t started = steady_ms();
    const uint64_t began_us = steady_us();
    const Carried carried = carry_out(request);
    figures_.line_busy_us.fetch_add(steady_us() - began_us);
    const uint64_t now = steady_ms();
    const std::string& name = config_.tags[request.tag].name;
    const TagLayout& layout = map_.layout(request.tag);
    const char* noun = layout.space == Space::Coil ? "coil" : "register";
    if (carried.outcome.ok) {
        figures_.writes_done.fetch_add(1);
        store_.store_written(request.tag, request.offset, request.registers);
        log_info(
            "wrote " + std::to_string(request.registers.size()) + " " + noun + "(s) of tag " + name +
            (carried.confirmed ? " (a reply was lost on the way; reading back shows them written)" : ""));
    } else {
        figures_.writes_failed.fetch_add(1);
        std::string partly;
        if (carried.partial) {
            figures_.writes_partial.fetch_add(1);
            store_.store_written(request.tag, request.offset,
                                 std::vector<uint16_t>(request.registers.begin(),
                                                       request.registers.begin() + carried.written));
            partly = "; the first " + std::to_string(carried.written) + " of its " +
                     std::to_string(request.registers.size()) + " " + noun + "s (from " + noun + " " +
                     std::to_string(layout.first_register + request.offset) +
                     ") were written before it failed: the tag is left partly written";
        }
        log_warning("write to tag " + name + " failed: " + carried.outcome.message + partly);
    }
    spent_.writes_ms += now - started;
    ++spent_.writes;
    // Read it back at the next chance, so every reader sees what the
    // controller holds rather than what was asked for.
    planner_.make_due(request.tag, now);
    request.done(carried.outcome);
}

}  // namespace kvgate
