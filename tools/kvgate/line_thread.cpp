#include "line_thread.h"

#include <chrono>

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

std::string element_text(const kvclient::Address& address, uint32_t elements) {
    return kvclient::element_label(address, 0) + " (" + std::to_string(elements) + ")";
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

std::vector<uint32_t> poll_intervals(const Config& config) {
    std::vector<uint32_t> intervals;
    for (const TagConfig& tag : config.tags) {
        intervals.push_back(tag.poll_ms);
    }
    return intervals;
}

LineThread::LineThread(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
                       GatewayFigures& figures, std::unique_ptr<kvclient::Session> session)
    : config_(config),
      map_(map),
      store_(store),
      writes_(writes),
      figures_(figures),
      planner_(map, poll_intervals(config), config.line.span, steady_ms()) {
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
        if (!kvclient::read_text_file(config_.line.memory, text)) {
            error = "cannot read the simulator's memory file " + config_.line.memory;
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
    thread_ = std::thread([this] { run(); });
}

std::unique_ptr<kvclient::Session> LineThread::detach(const std::string& why) {
    writes_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    for (WriteRequest& request : writes_.take_all()) {
        request.done(WriteOutcome{false, why});
    }
    return std::move(session_);
}

void LineThread::stop() {
    // Tells the driver communication is closing and closes the port; the
    // host library puts the device's settings back as it found them.
    detach().reset();
}

bool LineThread::step(uint64_t now_ms) {
    // Writes wait for no poll: every one queued goes before the next read.
    for (WriteRequest& request : writes_.take_all()) {
        write(request);
    }
    store_.check_quality(now_ms);
    PollRequest request;
    if (!planner_.next(now_ms, request)) {
        return false;
    }
    read(request);
    report_overruns(now_ms);
    figures_.overruns.store(static_cast<uint32_t>(planner_.overruns()));
    figures_.cycle_ms.store(static_cast<uint32_t>(std::min<uint64_t>(planner_.cycle_ms(), 65535)));
    return true;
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
        return;
    }
    if (overruns == overruns_reported_ || now_ms - overrun_report_ms_ < report_every_ms) {
        return;
    }
    log_warning(
        "the line cannot keep up: tags missed " + std::to_string(overruns - overruns_reported_) +
        " poll interval(s) since the last report; the poll plan asks for more reads than the line carries");
    overruns_reported_ = overruns;
    overrun_report_ms_ = now_ms;
}

void LineThread::count_failure(kvclient::OutcomeKind kind) {
    const size_t slot = static_cast<size_t>(kind);
    if (slot < outcome_kind_slots) figures_.failures_by_kind[slot].fetch_add(1);
}

void LineThread::count(bool ok, uint8_t status) {
    (ok ? figures_.requests_done : figures_.requests_failed).fetch_add(1);
    figures_.last_status.store(ok ? 0u : status);
}

WriteOutcome LineThread::counted(const kvclient::CallResult& call) {
    const bool ok = call.outcome.kind == kvclient::OutcomeKind::Success;
    count(ok, call.outcome.status);
    if (!ok) count_failure(call.outcome.kind);
    return WriteOutcome{ok, ok ? std::string() : call.outcome.message};
}

void LineThread::read(const PollRequest& request) {
    const kvclient::Address address = address_of_element(request.device_code, request.first_element);
    kvclient::ReadPlan plan;
    const kvclient::PlanResult planned =
        kvclient::plan_read(address, request.elements, kvclient::Format::Unsigned, plan);
    kvclient::ReadResult result;
    const uint64_t began_us = steady_us();
    if (planned.ok) {
        result = kvclient::run_read_plan(*session_, plan);
    }
    figures_.line_busy_us.fetch_add(steady_us() - began_us);
    const uint64_t now = steady_ms();
    const bool ok = planned.ok && result.call.outcome.kind == kvclient::OutcomeKind::Success &&
                    result.values.size() == request.elements;
    count(ok, result.call.outcome.status);
    if (!ok) {
        // A read whose values did not all come is a reply that was wrong.
        const kvclient::OutcomeKind kind = !planned.ok ? kvclient::OutcomeKind::Usage
                                           : result.call.outcome.kind == kvclient::OutcomeKind::Success
                                               ? kvclient::OutcomeKind::BadReply
                                               : result.call.outcome.kind;
        count_failure(kind);
    }
    if (!ok) {
        if (planned.ok) {
            // The same advice kvhost gives: the time-out a reply needed, a
            // range the controller does not have, retries that cannot help.
            const kvclient::ConnectionOptions& options = session_->options();
            kvclient::explain_outcome(
                result.call.outcome, result.call.trace,
                kvclient::RequestView{kvclient::range_text(address, request.elements),
                                      kvclient::needed_timeout(options, kvclient::longest_exchange(plan)),
                                      options, line_setting_names.timeout});
        }
        const std::string why = planned.ok ? result.call.outcome.message : planned.error;
        log(failing_ ? LogLevel::Debug : LogLevel::Warning,
            "read of " + element_text(address, request.elements) + " failed: " + why);
        failing_ = true;
        for (size_t tag : request.tags) {
            store_.failed(tag, why);
        }
        return;
    }
    if (failing_) {
        log_info("the line answers again");
        failing_ = false;
    }
    for (size_t tag : request.tags) {
        const TagLayout& layout = map_.layout(tag);
        const uint32_t offset = layout.first_element - request.first_element;
        std::vector<uint16_t> registers;
        registers.reserve(layout.registers);
        for (uint32_t element = offset; element < offset + layout.elements; ++element) {
            const uint32_t raw = result.values[element].raw;
            registers.push_back(static_cast<uint16_t>(raw));
            if (layout.double_word_device) {
                registers.push_back(static_cast<uint16_t>(raw >> 16));
            }
        }
        store_.store(tag, registers, now);
    }
}

WriteOutcome LineThread::carry_out(const WriteRequest& request) {
    const TagLayout& layout = map_.layout(request.tag);
    if (layout.space == Space::Coil) {
        for (size_t i = 0; i < request.registers.size(); ++i) {
            const kvclient::Address address = address_of_element(
                layout.device_code, layout.first_element + request.offset + static_cast<uint32_t>(i));
            kvclient::ForcePlan plan;
            if (const kvclient::PlanResult planned =
                    kvclient::plan_force(address, request.registers[i] != 0, plan);
                !planned.ok) {
                return WriteOutcome{false, planned.error};
            }
            if (WriteOutcome outcome = counted(kvclient::run_force_plan(*session_, plan)); !outcome.ok) {
                return outcome;
            }
        }
        return WriteOutcome{true, std::string()};
    }
    const uint32_t element_offset = layout.double_word_device ? request.offset / 2 : request.offset;
    kvclient::WritePlan plan;
    plan.address = address_of_element(layout.device_code, layout.first_element + element_offset);
    plan.data_type = layout.double_word_device ? kvclient::data_type_double_word : kvclient::data_type_word;
    plan.count = static_cast<uint16_t>(layout.double_word_device ? request.registers.size() / 2
                                                                 : request.registers.size());
    for (uint16_t word : request.registers) {
        plan.data.push_back(static_cast<uint8_t>(word));
        plan.data.push_back(static_cast<uint8_t>(word >> 8));
    }
    return counted(kvclient::run_write_plan(*session_, plan));
}

void LineThread::write(WriteRequest& request) {
    const uint64_t began_us = steady_us();
    const WriteOutcome outcome = carry_out(request);
    figures_.line_busy_us.fetch_add(steady_us() - began_us);
    const uint64_t now = steady_ms();
    const std::string& name = config_.tags[request.tag].name;
    if (outcome.ok) {
        figures_.writes_done.fetch_add(1);
        store_.store_written(request.tag, request.offset, request.registers);
        log_info("wrote " + std::to_string(request.registers.size()) + " register(s) of tag " + name);
    } else {
        figures_.writes_failed.fetch_add(1);
        log_warning("write to tag " + name + " failed: " + outcome.message);
    }
    // Read it back at the next chance, so every reader sees what the
    // controller holds rather than what was asked for.
    planner_.make_due(request.tag, now);
    request.done(outcome);
}

}  // namespace kvgate
