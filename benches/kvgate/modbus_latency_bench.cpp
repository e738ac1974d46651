// Modbus reads from 16 clients on loopback while the line thread polls
// 100 tags faster than the line can carry them: the latency of each read
// (request sent to answer received), p50, p99 and the worst.
#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "bench_gateway.h"
#include "modbus_server.h"

namespace kvgate_bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int clients = 16;
constexpr int reads_per_client = 500;

// Argument 0: the line thread not started (the latency of the server
// alone, on this machine as loaded as it is); 1: the line busy.
void BM_ModbusReads16Clients(benchmark::State& state) {
    const bool line_busy = state.range(0) != 0;
    BenchGateway& gateway = shared_gateway();
    if (!gateway.error.empty()) {
        state.SkipWithError(gateway.error.c_str());
        return;
    }
    gateway.config.modbus.port = 0;  // any free port
    gateway.config.modbus.max_clients = clients;
    kvgate::ModbusAnswerer answerer(gateway.config.modbus, gateway.map, gateway.config.tags, *gateway.store,
                                    gateway.figures, kvgate::queue_and_wait(gateway.writes, 5000));
    kvgate::ModbusServer server(gateway.config.modbus, answerer, gateway.figures, 5000);
    std::string error;
    if (!server.listen(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    server.start();
    if (line_busy) {
        gateway.line->start();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } else {
        // Fresh values, so that no read meets a stale tag.
        const uint64_t now = kvgate::steady_ms();
        while (gateway.line->step(now)) {
        }
    }

    std::vector<double> latencies_us;
    uint64_t exceptions = 0;
    uint32_t line_requests = 0;
    for (auto _ : state) {
        const uint32_t requests_before =
            gateway.figures.requests_done.load() + gateway.figures.requests_failed.load();
        std::vector<std::vector<double>> per_client(clients);
        std::vector<uint64_t> per_client_exceptions(clients, 0);
        std::vector<std::thread> threads;
        for (int client = 0; client < clients; ++client) {
            threads.emplace_back([&, client] {
                modbus_t* context = modbus_new_tcp("127.0.0.1", server.bound_port());
                if (context == nullptr || modbus_set_slave(context, 1) != 0 || modbus_connect(context) != 0)
                    return;
                uint16_t registers[10];
                for (int read = 0; read < reads_per_client; ++read) {
                    const int first = 20 * (read % 7);  // one device's ten tags
                    const auto start = Clock::now();
                    const int rc = modbus_read_registers(context, first, 10, registers);
                    per_client[client].push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                    if (rc != 10) ++per_client_exceptions[client];
                }
                modbus_close(context);
                modbus_free(context);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int client = 0; client < clients; ++client) {
            latencies_us.insert(latencies_us.end(), per_client[client].begin(), per_client[client].end());
            exceptions += per_client_exceptions[client];
        }
        line_requests +=
            gateway.figures.requests_done.load() + gateway.figures.requests_failed.load() - requests_before;
    }
    server.stop();
    if (line_busy) gateway.line->stop();
    if (latencies_us.empty()) {
        state.SkipWithError("no client connected");
        return;
    }
    std::sort(latencies_us.begin(), latencies_us.end());
    auto at = [&](double fraction) {
        return latencies_us[std::min(latencies_us.size() - 1,
                                     static_cast<size_t>(fraction * latencies_us.size()))];
    };
    state.counters["reads"] = static_cast<double>(latencies_us.size());
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = latencies_us.back();
    state.counters["exceptions"] = static_cast<double>(exceptions);
    state.counters["line_requests"] = line_requests;
    state.counters["overruns"] = gateway.figures.overruns.load();
}
BENCHMARK(BM_ModbusReads16Clients)
    ->ArgName("line_busy")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace kvgate_bench
