// The one thread that owns the driver module and the port. It alone calls
// the module's exports: it polls the tags on their intervals, carries out
// the queued writes before its next poll, and keeps the value store and
// the gateway's figures up to date.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// The longest one request keeps the line: every try of its time-out. A
// stop waits this long at most for the write on the line to finish.
uint32_t request_limit_ms(const LineConfig& line);

// The longest a clean stop takes: the write on the line, each broker
// connection's two seconds to take its last messages, and a second for the
// threads to end.
// A service manager's stop time-out must be at least this.
uint32_t stop_limit_ms(const Config& config);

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
    // Takes no more writes and answers those still waiting "the gateway is
    // stopping"; ends a read under way at once, lets a write on the line
    // finish within request_limit_ms() and ends it then; closes the port
    // and puts its settings back.
    void stop();
    // For a reload: no more writes (those waiting are answered `why`), the
    // request on the line finishes, the thread ends; the port stays open
    // and its session is handed back for the next configuration's thread.
    std::unique_ptr<kvclient::Session> detach(const std::string& why);

    // One step of the thread's loop at `now_ms`: every waiting write, then
    // the next due read. False when no read was due. For benchmarks that
    // drive the line without the thread.
    bool step(uint64_t now_ms);
    kvclient::Session& session() { return *session_; }
    const PollPlanner& planner() const { return planner_; }

  private:
    enum Activity : int { Idle, Reading, Writing };
    // Where the line's time went since the last overrun report.
    struct LineTime {
        uint64_t clean_reads_ms = 0;
        uint64_t failed_reads_ms = 0;
        uint64_t retried_reads_ms = 0;  // reads that succeeded after a line fault
        uint64_t writes_ms = 0;
        uint64_t writes = 0;
        std::set<size_t> failing_tags;
        uint64_t since_ms = 0;
    };

    void run();
    // Marks the line busy with `activity` unless the gateway is stopping.
    bool begin(Activity activity);
    void read(const PollRequest& request);
    // `line_failing`: the line's requests were failing before this one.
    void tag_failed(size_t tag, const kvclient::Outcome& outcome, uint64_t now_ms, bool line_failing);
    void write(WriteRequest& request);
    struct Carried;
    Carried carry_out(const WriteRequest& request);
    // What the controller holds at `count` registers (or coils) of the tag
    // from `offset` on; nullopt when it cannot be read.
    std::optional<std::vector<uint16_t>> read_back(size_t tag, uint32_t offset, uint32_t registers);
    // Counts a request, and a failed one by the kind of its outcome.
    void count(bool ok, const kvclient::Outcome& outcome);
    void report_overruns(uint64_t now_ms);
    std::string overrun_cause(uint64_t now_ms) const;
    void round_done();

    const Config& config_;
    const TagMap& map_;
    ValueStore& store_;
    WriteQueue& writes_;
    GatewayFigures& figures_;
    PollPlanner planner_;
    std::unique_ptr<kvclient::Session> session_ = std::make_unique<kvclient::Session>();
    bool failing_ = false;       // the last request failed: log the next success
    std::vector<bool> refused_;  // the tag's last read was refused (not the line failing)
    uint64_t overruns_reported_ = 0;
    uint64_t overrun_report_ms_ = 0;
    LineTime spent_;
    uint64_t round_line_ms_ = 0;  // the line's time on reads in the round under way
    uint64_t rounds_seen_ = 0;
    std::atomic<int> activity_{Idle};
    std::mutex finished_mutex_;
    std::condition_variable finished_cv_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace kvgate
