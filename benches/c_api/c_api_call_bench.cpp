// Whole requests through the C interface on the host library's built-in
// simulator, in real time at 115200 baud: what one call costs a C caller,
// line time included. The Python package's per-call overhead is the
// difference to the same call through kv1000 (python_overhead.py).
// KV_BENCH_MODULE names another driver module (kvhost's stand-in, which
// answers at once): the call's own cost without the line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "vexon/kv_client.h"

namespace {

class SimulatorSession {
  public:
    SimulatorSession() {
        kv_options options;
        kv_default_options(&options);
        options.baud = 115200;
        options.module_path = std::getenv("KV_BENCH_MODULE");
        result_ = kv_open_simulator(&options, &session_);
    }
    ~SimulatorSession() { kv_close(session_); }
    SimulatorSession(const SimulatorSession&) = delete;
    SimulatorSession& operator=(const SimulatorSession&) = delete;

    // True when the session opened and its first request (the link's set-up
    // and speed change) succeeded; else the state says why.
    bool ready(benchmark::State& state) {
        uint32_t value = 0;
        if (result_ == KV_OK) {
            result_ = kv_read_unsigned(session_, "DM100", 1, &value, 1, nullptr);
        }
        if (result_ != KV_OK) {
            state.SkipWithError((std::string(kv_result_name(result_)) + ": " +
                                 (session_ != nullptr ? kv_last_error_message(session_) : "no session"))
                                    .c_str());
            return false;
        }
        return true;
    }
    kv_session* get() { return session_; }

  private:
    kv_session* session_ = nullptr;
    int result_ = KV_OK;
};

void read_words(benchmark::State& state, uint32_t words) {
    SimulatorSession session;
    if (!session.ready(state)) {
        return;
    }
    uint32_t values[48] = {};
    for (auto _ : state) {
        size_t stored = 0;
        const int result = kv_read_unsigned(session.get(), "DM100", words, values, 48, &stored);
        if (result != KV_OK || stored != words) {
            state.SkipWithError(kv_last_error_message(session.get()));
            return;
        }
        benchmark::DoNotOptimize(values);
    }
}

void BM_read_dm_1_word(benchmark::State& state) {
    read_words(state, 1);
}
void BM_read_dm_48_words(benchmark::State& state) {
    read_words(state, 48);
}

}  // namespace

BENCHMARK(BM_read_dm_1_word)->Name("c_api/read_dm_1_word")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_dm_48_words)->Name("c_api/read_dm_48_words")->UseRealTime()->Unit(benchmark::kMillisecond);
