// One poll cycle of 100 tags over 10 devices at 115200 baud through
// kvgate's line (planner, merged reads, value store), against the line
// time of the same reads made directly through the client library's
// request runner, on the same port, side by side in each iteration.
#include <benchmark/benchmark.h>

#include <chrono>

#include "benches/kvgate/bench_gateway.h"
#include "client/request_runner.h"

namespace kvgate_bench {
namespace {

using Clock = std::chrono::steady_clock;

void BM_PollCycle100TagsAgainstKvhost(benchmark::State& state) {
    BenchGateway& gateway = shared_gateway();
    if (!gateway.error.empty()) {
        state.SkipWithError(gateway.error.c_str());
        return;
    }
    const std::vector<kvgate::PlannedRead> plan = gateway.line->planner().plan();
    std::vector<kvclient::ReadPlan> kvhost_plans;
    for (const kvgate::PlannedRead& read : plan) {
        kvclient::ReadPlan request;
        kvclient::plan_read(kvgate::address_of_element(read.request.device_code, read.request.first_element),
                            read.request.elements, kvclient::Format::Unsigned, request);
        kvhost_plans.push_back(request);
    }
    // The first request changes the line's speed: not part of a cycle.
    kvclient::run_read_plan(gateway.line->session(), kvhost_plans.front());
    // For scale, once: the 100 tags read one request each, as a host that
    // polls tag by tag would.
    const auto single_start = Clock::now();
    for (const kvgate::TagConfig& tag : gateway.config.tags) {
        kvclient::ReadPlan single;
        kvclient::plan_read(tag.address, 1, kvclient::Format::Unsigned, single);
        benchmark::DoNotOptimize(kvclient::run_read_plan(gateway.line->session(), single));
    }
    const double single_ms = std::chrono::duration<double, std::milli>(Clock::now() - single_start).count();

    double kvgate_seconds = 0;
    double kvhost_seconds = 0;
    uint64_t reads = 0;
    for (auto _ : state) {
        // A cycle at 115200 baud outlasts the tags' 100 ms: all are due.
        const uint64_t now = kvgate::steady_ms();
        const auto start = Clock::now();
        while (gateway.line->step(now)) ++reads;
        const auto middle = Clock::now();
        for (const kvclient::ReadPlan& request : kvhost_plans) {
            benchmark::DoNotOptimize(kvclient::run_read_plan(gateway.line->session(), request));
        }
        const auto end = Clock::now();
        kvgate_seconds += std::chrono::duration<double>(middle - start).count();
        kvhost_seconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const double cycles = static_cast<double>(state.iterations());
    state.counters["reads_per_cycle"] = static_cast<double>(reads) / cycles;
    state.counters["kvgate_ms"] = 1000 * kvgate_seconds / cycles;
    state.counters["kvhost_ms"] = 1000 * kvhost_seconds / cycles;
    state.counters["ratio"] = kvgate_seconds / kvhost_seconds;
    state.counters["tag_by_tag_ms"] = single_ms;
    state.counters["failed"] = gateway.figures.requests_failed.load();
}
BENCHMARK(BM_PollCycle100TagsAgainstKvhost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace kvgate_bench
