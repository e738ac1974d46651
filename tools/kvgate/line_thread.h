// The one thread that owns the driver module and the port. It alone calls
// the module's exports: it polls the tags on their intervals, carries out
// the queued writes before its next poll, and keeps the value store and
// the gateway's figures up to date.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "client/session.h"
#include "config.h"
#include "gateway_figures.h"
#include "poll_planner.h"
#include "tag_map.h"
#include "value_store.h"
#include "write_queue.h"

namespace kvgate {

// Milliseconds of the steady clock: the time base of the planner and store.
uint64_t steady_ms();
uint64_t steady_us();

std::vector<uint32_t> poll_intervals(const Config& config);

class LineThread {
  public:
    // `session`: a line already open, handed over from the thread of the
    // configuration before a reload; none: open() opens one.
    LineThread(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
               GatewayFigures& figures, std::unique_ptr<kvclient::Session> session = nullptr);
    ~LineThread();
    LineThread(const LineThread&) = delete;
    LineThread& operator=(const LineThread&) = delete;

    // Loads the libraries and opens the port (and seeds the built-in
    // simulator's memory); false with a one-line reason.
    bool open(std::string& error);
    void start();
    // Stops polling, fails the writes still waiting, closes the port and
    // puts its settings back.
    void stop();
    // As stop(), but the port stays open: the session is handed back for
    // the thread of the next configuration. Writes still waiting are
    // answered `why`.
    std::unique_ptr<kvclient::Session> detach(const std::string& why = "the gateway is stopping");

    // One step of the thread's loop at `now_ms`: every waiting write, then
    // the next due read. False when no read was due. For benchmarks that
    // drive the line without the thread.
    bool step(uint64_t now_ms);
    kvclient::Session& session() { return *session_; }
    const PollPlanner& planner() const { return planner_; }

  private:
    void run();
    void read(const PollRequest& request);
    void write(WriteRequest& request);
    WriteOutcome carry_out(const WriteRequest& request);
    void count(bool ok, uint8_t status);
    void count_failure(kvclient::OutcomeKind kind);
    // Counts a write's or force's call and gives its outcome.
    WriteOutcome counted(const kvclient::CallResult& call);
    void report_overruns(uint64_t now_ms);

    const Config& config_;
    const TagMap& map_;
    ValueStore& store_;
    WriteQueue& writes_;
    GatewayFigures& figures_;
    PollPlanner planner_;
    std::unique_ptr<kvclient::Session> session_ = std::make_unique<kvclient::Session>();
    bool failing_ = false;  // the last request failed: log the next success
    uint64_t overruns_reported_ = 0;
    uint64_t overrun_report_ms_ = 0;
    std::thread thread_;
};

}  // namespace kvgate
