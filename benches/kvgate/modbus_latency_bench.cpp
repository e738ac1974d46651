// Modbus reads from 16 clients on loopback while the line thread polls
// 100 tags faster than the line can carry them: the latency of each read
// (request sent to answer received), p50, p99 and the worst.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "benches/kvgate/bench_gateway.h"
#include "tools/kvgate/modbus_server.h"

namespace kvgate_bench {
namespace {

using Clock = std::chrono::steady_clock;
// Also given to the server as max_clients, so every client gets a place. One round is 16 * 500 =
// 8000 reads.
constexpr int clients = 16;
constexpr int reads_per_client = 500;

// Argument 0: the line thread not started (the latency of the server
// alone, on this machine as loaded as it is); 1: the line busy.
struct Latencies {
    // Collected over all rounds of a run, in no useful order until report sorts it in place.
    std::vector<double> us;
    // Reads that did not return ten registers. Their times stay in `us`, so they weigh on the
    // percentiles too.
    uint64_t exceptions = 0;
};

// 16 libmodbus clients, each `reads_per_client` reads of ten holding
// registers from 20 * (n % 7), against 127.0.0.1:port.
void run_clients(uint16_t port, Latencies& out) {
    // Sized before the threads start and not resized after, so each thread can write its own
    // element without a lock.
    std::vector<std::vector<double>> per_client(clients);
    std::vector<uint64_t> per_client_exceptions(clients, 0);
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            modbus_t* context = modbus_new_tcp("127.0.0.1", port);
            if (context == nullptr || modbus_set_slave(context, 1) != 0 || modbus_connect(context) != 0)
                return;
            uint16_t registers[10];
            for (int read = 0; read < reads_per_client; ++read) {
                // The gateway places device d's tags from register 20 * d, one register apart for
                // devices 0 to 6, so the remainder by 7 keeps to those blocks: read 9 starts at
                // 40.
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
    // The results are merged only after every join, when no client can still be writing.
    for (int client = 0; client < clients; ++client) {
        out.us.insert(out.us.end(), per_client[client].begin(), per_client[client].end());
        out.exceptions += per_client_exceptions[client];
    }
}

void report(benchmark::State& state, Latencies& latencies) {
    if (latencies.us.empty()) {
        state.SkipWithError("no client connected");
        return;
    }
    std::sort(latencies.us.begin(), latencies.us.end());
    // The sample at that share of the sorted list: of 24000 reads, 0.50 takes index 12000 and 0.99
    // index 23760. The cap would matter only for a fraction of 1.
    auto at = [&](double fraction) {
        return latencies
            .us[std::min(latencies.us.size() - 1, static_cast<size_t>(fraction * latencies.us.size()))];
    };
    state.counters["reads"] = static_cast<double>(latencies.us.size());
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = latencies.us.back();
    state.counters["exceptions"] = static_cast<double>(latencies.exceptions);
}

// The floor of this machine: the same clients against a bare server, a
// thread per client that answers every request with ten canned registers
// and does nothing else.
void BM_ModbusReads16ClientsBareServer(benchmark::State& state) {
    // The port in the zeroed address is 0, so bind lets the system choose one, and getsockname
    // writes the choice back into `address` for the clients.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 32) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        state.SkipWithError("cannot listen");
        return;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> servers;
    std::thread acceptor([&] {
        // The wait ends every 50 ms at the latest, so the thread sees `stop` even when nobody
        // connects.
        while (!stop.load()) {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Only the acceptor touches `servers` until it has been joined, so the vector needs no
            // lock.
            servers.emplace_back([fd] {
                uint8_t request[12];
                // Nine header bytes and twenty of data: the length field, 23, counts the unit, the
                // function, the byte count and the 20 data bytes after it.
                uint8_t answer[29] = {0, 0, 0, 0, 0, 23, 1, 3, 20};
                for (;;) {
                    size_t got = 0;
                    // TCP may hand over a request in pieces. A read-registers request is 12 bytes
                    // long, so the next one starts exactly where this one ends.
                    while (got < sizeof request) {
                        const ssize_t n = ::recv(fd, request + got, sizeof request - got, 0);
                        if (n <= 0) {
                            ::close(fd);
                            return;
                        }
                        got += static_cast<size_t>(n);
                    }
                    // The transaction number must come back unchanged, since libmodbus matches an
                    // answer to its request by it.
                    answer[0] = request[0];
                    answer[1] = request[1];
                    ::send(fd, answer, sizeof answer, MSG_NOSIGNAL);
                }
            });
        }
    });
    Latencies latencies;
    for (auto _ : state) {
        run_clients(ntohs(address.sin_port), latencies);
    }
    // The acceptor goes first: once it has ended, `servers` can no longer grow and the listener is
    // no longer polled. The server threads end by themselves, as their clients have closed their
    // connections.
    stop.store(true);
    acceptor.join();
    for (std::thread& server : servers) server.join();
    ::close(listener);
    report(state, latencies);
}
// Real time, because the benchmark's own thread does little but wait for the clients.
BENCHMARK(BM_ModbusReads16ClientsBareServer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Both variants use the one gateway of the process but build their own server. With line_busy 0
// this thread steps the line by hand between rounds; with 1 the line thread runs throughout.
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
    kvgate::ModbusServer server(gateway.config.modbus, answerer, gateway.figures);
    std::string error;
    if (!server.listen(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    server.start();
    if (line_busy) {
        gateway.line->start();
        // Three of the gateway's 100 ms poll intervals, for the line to get going before the first
        // timed read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    Latencies latencies;
    uint32_t line_requests = 0;
    for (auto _ : state) {
        if (!line_busy) {
            // Fresh values before each round of reads, between the timed reads.
            const uint64_t now = kvgate::steady_ms();
            // One `now` serves all the steps, so the loop works off what is due at that instant
            // and does not chase reads that fall due meanwhile.
            while (gateway.line->step(now)) {
            }
        }
        // Taken after the stepping above, so line_requests counts only what the line did while the
        // clients were reading.
        const uint32_t requests_before =
            gateway.figures.requests_done.load() + gateway.figures.requests_failed.load();
        run_clients(server.bound_port(), latencies);
        line_requests +=
            gateway.figures.requests_done.load() + gateway.figures.requests_failed.load() - requests_before;
    }
    server.stop();
    if (line_busy) gateway.line->stop();
    report(state, latencies);
    state.counters["line_requests"] = line_requests;
    // The gateway's total since it was opened, unlike line_requests, which is the sum of
    // differences over this run.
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
