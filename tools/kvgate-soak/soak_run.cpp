/*
 * Runs kvgate between a simulated line and a real MQTT broker, loads it from many client threads,
 * disturbs the line and the broker on a schedule, and gathers what it measured into one
 * SoakOutcome. run_soak() builds a Run, whose go() sets up, loops and finishes on the calling
 * thread, so line pulls and broker restarts do not overlap. The client threads share the plan, the
 * ledger of writes, the figures and the stop flag through context_. What kv-sim saves on stopping
 * is checked against the ledger. The clients' figures are copied after finish(), which joins those
 * threads.
 */
#include "soak_run.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "child_program.h"
#include "client/sim_process.h"
#include "gateway_watch.h"
#include "loopback_port.h"
#include "modbus_clients.h"
#include "mqtt_client.h"
#include "process_sample.h"
#include "sim/memory.h"
#include "sim/memory_file.h"

namespace kvgatesoak {

namespace {

// Given both to kvgate's configuration and to SoakMqtt, since the two sides must agree on it.
constexpr const char* prefix = "soak/kv";
// Offsets of the gateway's figures (input registers from 0).
constexpr uint16_t f_done = 0, f_failed = 2, f_overruns = 7, f_writes_done = 9, f_writes_failed = 11,
                   f_writes_partial = 16;

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty string and no error; finish() then counts no
// warnings.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Zero for an empty list. In what time_tags() returns, UINT64_MAX stands for a tag that did not
// get there in time. Being the largest value it wins the maximum, so one such tag marks the whole
// list: 120, UINT64_MAX, 80 gives UINT64_MAX.
uint64_t latest(const std::vector<uint64_t>& times) {
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

// The soak's parts and what it keeps between its steps.
class Run {
  public:
    // Both arguments are kept as references and must outlive the Run. Members are built in the
    // order of their declarations, not of this list: plan_ has to come before served_ and ledger_,
    // which are built from it, and context_ after the objects handed to it. The Modbus port is not
    // known yet; set_up() puts it into context_ before any client thread starts.
    Run(const RunOptions& options, const std::atomic<bool>& interrupt)
        : o_(options),
          s_(options.settings),
          interrupt_(interrupt),
          plan_(make_plan(s_.writers, s_.poll_ms, s_.seed)),
          served_(plan_.initial, plan_.relay),
          ledger_(plan_.initial),
          context_{plan_, 0, served_, ledger_, modbus_, served_figures_, stop_},
          random_(s_.seed ^ 0x6a7e50a3ULL) {}

    SoakOutcome go(std::string& kept);

  private:
    bool set_up();
    bool start_sim();
    bool start_broker();
    void restart_broker();
    void pull_line();
    bool memory_check(const std::string& saved_text);
    void sample(bool quiet_start, bool quiet_end);
    bool watch_kvgate();
    void finish();
    std::string element_name(size_t element) const;

    const RunOptions& o_;
    const SoakSettings& s_;
    const std::atomic<bool>& interrupt_;
    SoakPlan plan_;
    ServedValues served_;
    MemoryLedger ledger_;
    ModbusFigures modbus_;
    ServedFigures served_figures_;
    std::atomic<bool> stop_{false};
    SoakContext context_;
    std::mt19937_64 random_;
    GatewayWatch watch_;
    std::unique_ptr<SoakMqtt> mqtt_;
    SoakOutcome out_;

    std::string scratch_;
    uint16_t broker_port_ = 0;
    kvclient::SimProcess sim_;
    uint32_t sim_runs_ = 0;
    ChildProgram broker_, gateway_;
    uint64_t started_ms_ = 0, warmup_ms_ = 0;
    bool settled_taken_ = false;
    std::vector<std::thread> threads_;
};

std::string Run::element_name(size_t element) const {
    kv::sim::Device device;
    uint32_t number = 0;
    plan_.element_number(element, &device, &number);
    return std::string(kv::sim::device_info(device).mnemonic) + std::to_string(number);
}

// Each start loads the memory the one before it saved: run 0 loads memory-0.txt from set_up() and
// saves memory-1.txt, run 1 loads memory-1.txt. The link keeps one path, because kvgate's
// configuration is written once. The seed moves with the run, 7 and then 8 for a seed of 7, so a
// restart does not reuse it.
bool Run::start_sim() {
    kvclient::SimStart how;
    how.program = o_.kv_sim;
    how.memory_file = scratch_ + "/memory-" + std::to_string(sim_runs_) + ".txt";
    how.save_file = scratch_ + "/memory-" + std::to_string(sim_runs_ + 1) + ".txt";
    how.link = scratch_ + "/line";
    how.errors_file = scratch_ + "/kv-sim-" + std::to_string(sim_runs_) + ".log";
    how.options = {"--fault-rate", std::to_string(s_.fault_per_million), "--seed",
                   std::to_string(s_.seed + sim_runs_)};
    if (!s_.fault_kinds.empty()) how.options.insert(how.options.end(), {"--fault-kinds", s_.fault_kinds});
    if (!s_.deliver.empty()) how.options.insert(how.options.end(), {"--deliver", s_.deliver});
    ++sim_runs_;
    if (!sim_.start(how)) {
        out_.setup_error = "kv-sim: " + sim_.error();
        return false;
    }
    return true;
}

// True means that mosquitto accepts connections, not merely that its process started. On failure
// the reason stays in setup_error, which also ends the loop in go().
bool Run::start_broker() {
    if (!broker_.start(o_.mosquitto, {"-c", scratch_ + "/mosquitto.conf"}, scratch_ + "/mosquitto.log")) {
        out_.setup_error = "mosquitto: " + broker_.error();
        return false;
    }
    // A restart may find the port in TIME_WAIT for a moment: the broker
    // takes it again (it sets SO_REUSEADDR), but give it time.
    if (!wait_accepting(broker_port_, 10000)) {
        out_.setup_error = "mosquitto does not accept on 127.0.0.1:" + std::to_string(broker_port_);
        return false;
    }
    return true;
}

// The order matters: kv-sim first, as the port in kvgate's configuration is the link asked of
// kv-sim, then the broker, then kvgate, then the soak's own MQTT client. A failure returns with
// the parts started so far still running; go() calls finish() either way, and that stops them.
bool Run::set_up() {
    // mkdtemp() replaces the X's in place, so the pattern has to be a writable array. It returns
    // null on failure, and scratch_ then stays empty.
    char pattern[] = "/tmp/kvgate-soak-XXXXXX";
    if (const char* dir = ::mkdtemp(pattern)) scratch_ = dir;
    if (scratch_.empty()) {
        out_.setup_error = "cannot make a scratch folder in /tmp";
        return false;
    }
    context_.modbus_port = free_port();
    broker_port_ = free_port();
    // The ports are picked one after the other, so both calls might give the same number, which
    // two listeners could not share.
    if (context_.modbus_port == 0 || broker_port_ == 0 || context_.modbus_port == broker_port_) {
        out_.setup_error = "no free ports on 127.0.0.1";
        return false;
    }
    if (!write_file(scratch_ + "/memory-0.txt", initial_memory(plan_)) ||
        !write_file(scratch_ + "/mosquitto.conf",
                    "listener " + std::to_string(broker_port_) +
                        " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        "log_dest stderr\nlog_type error\nlog_type warning\n")) {
        out_.setup_error = "cannot write into " + scratch_;
        return false;
    }
    GatewaySettings g;
    g.port = scratch_ + "/line";
    g.baud = s_.baud;
    g.timeout_ms = s_.timeout_ms;
    g.retries = s_.retries;
    g.modbus_port = context_.modbus_port;
    g.broker_port = broker_port_;
    g.prefix = prefix;
    if (!write_file(scratch_ + "/kvgate.toml", gateway_config(plan_, g))) {
        out_.setup_error = "cannot write into " + scratch_;
        return false;
    }
    if (!start_sim()) return false;
    mqtt_ = std::make_unique<SoakMqtt>(context_, broker_port_, prefix,
                                       // A set waits behind the other writes: generous.
                                       30000);
    mqtt_->broker_starting();
    if (!start_broker()) return false;
    if (!gateway_.start(o_.kvgate, {"--config", scratch_ + "/kvgate.toml"}, scratch_ + "/kvgate.log")) {
        out_.setup_error = "kvgate: " + gateway_.error();
        return false;
    }
    // A port that accepts does not prove that kvgate holds it, so the child must also still be
    // running.
    if (!wait_accepting(context_.modbus_port, 15000) || !gateway_.running()) {
        out_.setup_error = "kvgate did not come up (its log: " + scratch_ + "/kvgate.log)";
        return false;
    }
    std::string error;
    if (!mqtt_->start(error)) {
        out_.setup_error = error;
        return false;
    }
    if (latest(time_tags(context_, steady_now_ms(), 30000, false)) == UINT64_MAX) {
        out_.setup_error =
            "kvgate's tags did not turn good within 30 s (its log: " + scratch_ + "/kvgate.log)";
        return false;
    }
    // Quiet: no Modbus client of the soak's is connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sample(true, false);
    return true;
}

// A successful reading updates the maxima; the flags also store it as the start or the end figure.
// set_up() and finish() take those two with the soak's Modbus clients gone, so that like is
// compared with like. When the process cannot be read nothing changes, not even the count of
// samples.
void Run::sample(bool quiet_start, bool quiet_end) {
    const ProcessSample p = sample_process(gateway_.pid());
    if (!p.ok) return;
    ++out_.samples;
    out_.rss_max_kb = std::max(out_.rss_max_kb, p.rss_kb);
    out_.fds_max = std::max(out_.fds_max, p.fds);
    out_.threads_max = std::max(out_.threads_max, p.threads);
    if (quiet_start) {
        out_.rss_start_kb = p.rss_kb;
        out_.fds_start = p.fds;
        out_.threads_start = p.threads;
    }
    if (quiet_end) {
        out_.rss_end_kb = p.rss_kb;
        out_.fds_end = p.fds;
        out_.threads_end = p.threads;
    }
    // The settled figure is the first sample at or after the end of the warm-up, taken once.
    // started_ms_ is still 0 while set_up() runs, so the start sample cannot become it.
    if (!settled_taken_ && started_ms_ != 0 && steady_now_ms() >= started_ms_ + warmup_ms_) {
        out_.rss_settled_kb = p.rss_kb;
        settled_taken_ = true;
    }
}

// Takes the text kv-sim saved on stopping, so no write can change the memory during the
// comparison. Text that does not load counts as one lost write; the callers ignore the result and
// leave it to that count to show the failure.
bool Run::memory_check(const std::string& saved_text) {
    kv::sim::Memory memory;
    std::string error;
    if (!kv::sim::load_memory_text(saved_text, memory, &error)) {
        out_.lost_examples.push_back("kv-sim's saved memory does not load: " + error);
        ++out_.writes_lost;
        return false;
    }
    const MemoryLedger::Settled settled = ledger_.settle(
        [&](size_t element, uint32_t* value) {
            kv::sim::Device device;
            uint32_t number = 0;
            plan_.element_number(element, &device, &number);
            return memory.peek(device, number, kv::sim::Field::Value, value);
        },
        [this](size_t element) { return element_name(element); });
    ++out_.memory_checks;
    out_.elements_compared += settled.elements;
    out_.elements_matched += settled.matched;
    out_.elements_resolved += settled.resolved;
    out_.writes_lost += settled.mismatched;
    // This loop stops adding at ten examples for the whole run, while writes_lost goes on
    // counting.
    for (const std::string& example : settled.mismatches) {
        if (out_.lost_examples.size() < 10) out_.lost_examples.push_back(example);
    }
    return true;
}

// Blocks the loop in go() from the stop of kv-sim until the tags are good again or the wait runs
// out, so meanwhile kvgate is neither sampled nor watched for a hang.
void Run::pull_line() {
    // Taken before kv-sim is told to stop, so the stale times include the stopping. MQTT gets the
    // same instant, which makes both latencies count from one moment.
    const uint64_t pulled = steady_now_ms();
    if (mqtt_) mqtt_->line_pulled(pulled);
    const uint64_t broker_restarts_before = out_.broker_restarts;
    if (sim_.stop() != 0) ++out_.sim_bad_exits;
    ++out_.pulls;
    memory_check(sim_.saved_memory());

    // Every tag must answer stale within three of its intervals.
    uint64_t longest = 0;
    // The slowest tag sets how long to wait, with 3 s on top, so that a late tag can still get a
    // measured time: an interval of 1000 ms allows 6000 ms.
    for (const SoakTag& tag : plan_.tags) longest = std::max<uint64_t>(longest, tag.poll_ms);
    const std::vector<uint64_t> took = time_tags(context_, pulled, 3 * longest + 3000, true);
    bool late = false;
    uint64_t worst = 0;
    for (size_t i = 0; i < took.size(); ++i) {
        worst = std::max(worst, took[i]);
        // Each tag is held to its own interval: one polled every 200 ms is late beyond 700 ms, one
        // polled every 1000 ms beyond 3100 ms. A single late tag makes the whole pull count as
        // late.
        late = late || took[i] > 3ull * plan_.tags[i].poll_ms + 100;
    }
    ++out_.stale_pulls;
    ++(late ? out_.stale_late : out_.stale_in_time);
    out_.stale_worst_ms = std::max(out_.stale_worst_ms, worst);

    // The line stays down a while; then kv-sim comes back with the memory it saved.
    const uint64_t back_at = pulled + s_.line_down_s * 1000ull;
    if (steady_now_ms() < back_at) pause_unless_stopped(stop_, back_at - steady_now_ms());
    // MQTT: each tag's stale mark, while the broker ran throughout.
    if (mqtt_ && out_.broker_restarts == broker_restarts_before) {
        bool mqtt_late = false;
        // Looked at after the down time, which gives the marks that long to arrive. The allowance
        // is 250 ms here against 100 ms above, so a tag polled every 200 ms is late beyond 850 ms.
        for (size_t i = 0; i < plan_.tags.size(); ++i) {
            const uint64_t latency = mqtt_->stale_after_pull(i);
            out_.mqtt_stale_worst_ms = std::max(out_.mqtt_stale_worst_ms, latency);
            mqtt_late = mqtt_late || latency > 3ull * plan_.tags[i].poll_ms + 250;
        }
        ++out_.mqtt_stale_measured;
        out_.mqtt_stale_late += mqtt_late ? 1 : 0;
    }
    if (!start_sim()) {
        out_.setup_error = "kv-sim did not start again after a pull of the line: " + out_.setup_error;
        return;
    }
    const uint64_t restored = steady_now_ms();
    const uint64_t back = latest(time_tags(context_, restored, 30000, false));
    // Some tag was still not good after 30 s. The marker is kept out of recovery_worst_ms, where
    // it would pass for a time.
    if (back == UINT64_MAX) {
        ++out_.not_recovered;
    } else {
        ++out_.recovered;
        out_.recovery_worst_ms = std::max(out_.recovery_worst_ms, back);
    }
}

// mqtt_ is told before the stop and before the start. The other way round, the connection could
// drop while the client still takes the broker to be up.
void Run::restart_broker() {
    mqtt_->broker_stopping();
    broker_.stop(SIGTERM, std::chrono::milliseconds(5000));
    ++out_.broker_restarts;
    // The broker stays away for 500 to 2999 ms. The generator is seeded from the settings, so the
    // same seed gives the same series of pauses.
    pause_unless_stopped(stop_, 500 + random_() % 2500);
    mqtt_->broker_starting();
    if (!start_broker()) {
        // Once more: the port may have been slow to free.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // The first try left its reason here, and go() ends the run on any text; it has to go
        // before a second try that may succeed.
        out_.setup_error.clear();
        if (!start_broker()) out_.setup_error = "mosquitto did not start again";
    }
}

// False when the run must end: kvgate gone or hung.
bool Run::watch_kvgate() {
    // Any end counts as a crash here, even with exit status 0, because kvgate is not asked to stop
    // before finish().
    if (!gateway_.running()) {
        out_.crashed = true;
        out_.crash_signal = gateway_.end_signal();
        out_.crash_exit = gateway_.exit_status();
        return false;
    }
    const uint64_t now = steady_now_ms();
    const uint64_t limit = o_.hang_seconds * 1000ull;
    const uint64_t answered = watch_.last_answer_ms.load();
    // Zero means no answer yet, and nothing is judged. The watchdog may store a time later than
    // now, which was read first; adding the limit, rather than subtracting the times, keeps the
    // unsigned numbers from wrapping, as 5000 - 5001 would. The test of the line below works the
    // same way.
    if (answered != 0 && now > answered + limit) {
        out_.hung = true;
        out_.hang = "no answer to a read of its figures for " + std::to_string(o_.hang_seconds) + " s";
        return false;
    }
    const uint64_t moved = watch_.line_moved_ms.load();
    if (moved != 0 && now > moved + limit) {
        out_.hung = true;
        out_.hang = "its line made no request for " + std::to_string(o_.hang_seconds) + " s";
        return false;
    }
    return true;
}

// Runs after a full run, a failed set_up() and a dead gateway alike, so mqtt_, kvgate and kv-sim
// are each tested before use. The order counts: the sets drain, the threads end, kvgate stops, and
// then kv-sim, so the last memory check comes when the gateway can no longer write.
void Run::finish() {
    // No more sets; the ones on their way get their results.
    if (mqtt_) mqtt_->quiet(31000);
    // Has to come before the joins, since the threads learn from this flag that they should end.
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    {
        // These are the figures the watchdog read last, not a fresh reading, so what kvgate did
        // after that is not in them.
        std::lock_guard<std::mutex> lock(watch_.mutex);
        const std::vector<uint16_t>& f = watch_.figures;
        out_.line_requests_done = figure32(f, f_done);
        out_.line_requests_failed = figure32(f, f_failed);
        out_.overruns = figure32(f, f_overruns);
        out_.gateway_writes_done = figure32(f, f_writes_done);
        out_.gateway_writes_failed = figure32(f, f_writes_failed);
        out_.gateway_writes_partial = figure32(f, f_writes_partial);
    }
    if (mqtt_) mqtt_->gateway_stopping();
    if (gateway_.running()) {
        // Quiet again: every client of the soak's gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        sample(false, true);
        // One request with all its retries, plus 3 s: a timeout of 500 ms and 2 retries give 500 *
        // 3 + 3000 = 4500 ms. stop() below gets 5 s more, so an end shortly after the limit still
        // yields its time and exit status.
        out_.stop_limit_ms = uint64_t{s_.timeout_ms} * (s_.retries + 1) + 2000 + 1000;
        const uint64_t asked = steady_now_ms();
        const bool in_time = gateway_.stop(SIGTERM, std::chrono::milliseconds(out_.stop_limit_ms + 5000));
        out_.stop_ms = steady_now_ms() - asked;
        // An end by signal is stored as the negative number, SIGKILL as -9, so it cannot be
        // mistaken for an exit status.
        out_.stop_exit = gateway_.end_signal() != 0 ? -gateway_.end_signal() : gateway_.exit_status();
        out_.stop_clean = in_time && out_.stop_ms <= out_.stop_limit_ms && out_.stop_exit == 0;
    }
    if (sim_.pid() > 0) {
        if (sim_.stop() != 0) ++out_.sim_bad_exits;
        memory_check(sim_.saved_memory());
    }
    if (mqtt_) mqtt_->stop();
    broker_.stop(SIGTERM, std::chrono::milliseconds(5000));
    std::istringstream log(read_file(scratch_ + "/kvgate.log"));
    for (std::string line; std::getline(log, line);) {
        // With position 0, rfind() tests the start of the line alone; the same words further along
        // do not count.
        out_.gateway_warnings += line.rfind("kvgate warning:", 0) == 0 ? 1 : 0;
    }
}

SoakOutcome Run::go(std::string& kept) {
    const uint64_t begun = steady_now_ms();
    if (set_up()) {
        started_ms_ = steady_now_ms();
        // A quarter of the run but at least 20 s: 60 s would give 15000 ms and so gets 20000, 600
        // s gives 150000.
        warmup_ms_ = std::max<uint64_t>(20000, s_.seconds * 250);
        // Each kind of client gets its own block of seeds: for a seed of 7 the writers start at
        // 7000, the readers at 7100, the flooders at 7200, the stallers at 7300, and the sets use
        // 7400. The blocks stay apart for up to 100 clients of a kind.
        uint64_t seed = s_.seed * 1000;
        threads_.emplace_back([this] { run_watchdog(context_, watch_); });
        // The threads copy i and seed. Both are gone by the time finish() joins the threads, and i
        // changes with each turn, so references would not do.
        for (uint32_t i = 0; i < s_.writers; ++i)
            threads_.emplace_back([this, i, seed] { run_writer(context_, i, seed + i); });
        for (uint32_t i = 0; i < s_.readers; ++i)
            threads_.emplace_back([this, i, seed] { run_reader(context_, seed + 100 + i); });
        for (uint32_t i = 0; i < s_.flooders; ++i)
            threads_.emplace_back([this, i, seed] { run_flooder(context_, seed + 200 + i); });
        for (uint32_t i = 0; i < s_.stallers; ++i) {
            threads_.emplace_back([this, i, seed] { run_staller(context_, 5, seed + 300 + i); });
        }
        threads_.emplace_back(
            [this, seed] { mqtt_->run_sets(s_.sets_per_second, s_.burst_every_s, seed + 400); });

        const uint64_t end = started_ms_ + s_.seconds * 1000;
        uint64_t next_pull = s_.line_every_s > 0 ? started_ms_ + s_.line_every_s * 1000ull : UINT64_MAX;
        uint64_t next_broker = s_.broker_every_s > 0 ? started_ms_ + s_.broker_every_s * 1000ull : UINT64_MAX;
        uint64_t next_sample = 0, next_progress = o_.progress_seconds > 0
                                                      ? started_ms_ + o_.progress_seconds * 1000ull
                                                      : UINT64_MAX;
        // An interrupt, the end of the time, a lost gateway and an error left by a pull or a
        // broker restart all leave the loop here and still go through finish().
        while (!interrupt_.load()) {
            const uint64_t now = steady_now_ms();
            if (now >= end || !watch_kvgate() || !out_.setup_error.empty()) break;
            if (now >= next_sample) {
                sample(false, false);
                next_sample = now + 1000;
            }
            // Neither while there is not time left for it and a quiet end.
            if (now >= next_pull) {
                // With line_down_s at 10, a pull needs more than 25 s left. One that is skipped
                // still has its next time moved on.
                if (now + (s_.line_down_s + 15) * 1000ull < end) pull_line();
                // Keeps to the schedule unless the pull overran it. With a pull every 60 s, one
                // begun at 60 s and done at 130 s has missed 120 s, so the next comes at 135 s.
                next_pull = std::max<uint64_t>(next_pull + s_.line_every_s * 1000ull, steady_now_ms() + 5000);
            } else if (now >= next_broker) {
                if (now + 10000 < end) restart_broker();
                next_broker =
                    std::max<uint64_t>(next_broker + s_.broker_every_s * 1000ull, steady_now_ms() + 5000);
            }
            if (now >= next_progress) {
                next_progress = now + o_.progress_seconds * 1000ull;
                std::fprintf(
                    stderr,
                    "kvgate-soak: %llu s, %llu Modbus requests, %llu sets, %llu pulls, %llu broker restarts, "
                    "%llu values checked, RSS max %llu KiB, descriptors max %llu\n",
                    static_cast<unsigned long long>((now - started_ms_) / 1000),
                    static_cast<unsigned long long>(modbus_.requests.load()),
                    static_cast<unsigned long long>(mqtt_->set_figures().sent),
                    static_cast<unsigned long long>(out_.pulls),
                    static_cast<unsigned long long>(out_.broker_restarts),
                    static_cast<unsigned long long>(served_figures_.checked.load()),
                    static_cast<unsigned long long>(out_.rss_max_kb),
                    static_cast<unsigned long long>(out_.fds_max));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    finish();
    // Includes set_up() and finish(), so a full run shows more than the seconds asked for.
    out_.elapsed_ms = steady_now_ms() - begun;

    // Figures of the clients.
    out_.modbus_requests = modbus_.requests.load();
    out_.modbus_answered = modbus_.answered.load();
    out_.modbus_no_answer = modbus_.no_answer.load();
    out_.modbus_connections = modbus_.connections.load();
    out_.modbus_connects_refused = modbus_.connects_refused.load();
    for (uint32_t code = 0; code < 256; ++code) {
        if (modbus_.exceptions[code].load() != 0)
            out_.modbus_exceptions.emplace_back(code, modbus_.exceptions[code].load());
    }
    out_.writes_acknowledged = modbus_.writes_acknowledged.load();
    out_.writes_failed = modbus_.writes_failed.load();
    out_.writes_abandoned = modbus_.writes_abandoned.load();
    out_.writes_refused = modbus_.writes_refused.load();
    out_.fixed_writes_refused = modbus_.fixed_writes_refused.load();
    out_.fixed_writes_accepted = modbus_.fixed_writes_accepted.load();
    out_.stalls = modbus_.stalls.load();
    out_.stalls_dropped = modbus_.stalls_dropped.load();
    out_.stalls_late = modbus_.stalls_late.load();
    out_.floods = modbus_.floods.load();
    out_.values_checked = served_figures_.checked.load();
    // not_held and not_held_distinct are filled in step, so the same index means the same class in
    // both. Each count also goes into the detectable or the undetectable total.
    for (uint32_t k = 0; k < kvsoak::CorruptionKinds; ++k) {
        const auto kind = static_cast<kvsoak::Corruption>(k);
        const uint64_t count = served_figures_.not_held[k].load();
        out_.not_held.emplace_back(kvsoak::corruption_name(kind), count);
        (kvsoak::detectable(kind) ? out_.not_held_detectable : out_.not_held_undetectable) += count;
        const uint64_t distinct = served_figures_.distinct[k].size();
        out_.not_held_distinct.push_back(distinct);
        (kvsoak::detectable(kind) ? out_.distinct_detectable : out_.distinct_undetectable) += distinct;
    }
    out_.not_held_examples = served_figures_.examples;
    if (mqtt_) {
        const MqttFigures& m = mqtt_->figures();
        out_.mqtt_messages = m.messages.load();
        out_.mqtt_values = m.values.load();
        out_.mqtt_stale_marks = m.stale_marks.load();
        out_.mqtt_online = m.online.load();
        out_.mqtt_offline = m.offline.load();
        out_.mqtt_offline_while_up = m.offline_while_up.load();
        out_.mqtt_connects = m.connects.load();
        out_.sets_not_sent = m.sets_not_sent.load();
        out_.sets = mqtt_->set_figures();
    }
    uint64_t fastest = UINT64_MAX;
    for (const SoakTag& tag : plan_.tags) fastest = std::min<uint64_t>(fastest, tag.poll_ms);
    // These limits are for the report and come from the fastest tag, while pull_line() judged each
    // tag by its own interval. With tags at 200 and 1000 ms, 700 ms is shown here although the
    // slower one was allowed 3100 ms.
    out_.stale_limit_ms = 3 * fastest + 100;
    out_.mqtt_stale_limit_ms = 3 * fastest + 250;

    // With findings the folder stays even when keeping it was not asked for, as it holds the logs
    // and saved memories. The caller gets its path through kept, which is otherwise left as it
    // was.
    const bool keep = o_.keep || !findings(out_, s_.judge_rss).empty();
    if (keep) {
        kept = scratch_;
    } else if (!scratch_.empty()) {
        // With an error_code remove_all() reports a failed removal without throwing, so a leftover
        // folder does not cost the caller the outcome.
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
    return out_;
}

}  // namespace

// Blocks until everything is stopped. Setting interrupt ends the run once the step at hand is
// done, so during a pull of the line that can take a while.
SoakOutcome run_soak(const RunOptions& options, const std::atomic<bool>& interrupt, std::string& kept) {
    Run run(options, interrupt);
    return run.go(kept);
}

}  // namespace kvgatesoak
