// Virtual line time per request at 9600, 38400 and 115200 baud: the driver
// on the virtual host with the simulator on the line (10 bits a byte, 1 ms
// from a command's CR to its reply). Every number in the counter
// virtual_ms_per_request is virtual time from the test host's clock, not
// wall time; the virtual host's idle poll advances the clock by 1 ms, so
// each reply's wait is counted to within about 1 ms.
//
//   LineTime/<request>/<baud>      a request once the link is up
//   FirstRequest/<request>/<baud>  the first request after load: port
//                                  configuration, break, speed change (the
//                                  virtual break takes no time; a real
//                                  host holds it about 250 ms)
#include <benchmark/benchmark.h>

#include <string>

#include "benches/common/request_mix.h"
#include "benches/common/virtual_rig.h"
#include "benches/line_time/line_time_report.h"
#include "hostlib/virtual/simulator_peer.h"

namespace kv::bench {
namespace {

using kv::test::SimulatorPeer;

using kv::test::virtual_host;

constexpr int Rates[] = {9600, 38400, 115200};

void line_time(benchmark::State& state, const MixRequest* entry) {
    const auto baud = static_cast<uint32_t>(state.range(0));
    SimulatorPeer peer;
    start_virtual_line(peer, baud);
    PreparedRequest request(*entry);
    if (!bring_link_up(request)) {
        state.SkipWithError("the first request failed");
        return;
    }
    LineUse use;
    VirtualTime time;
    for (auto _ : state) {
        const int32_t result = request.run(BenchPort);
        time.add(time.lap());
        use = line_use_in_log();
        virtual_host().clear_log();
        if (result != 1) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    time.report(state, "virtual_ms_per_request");
    report_line_use(state, use);
}

void first_request(benchmark::State& state, const MixRequest* entry) {
    const auto baud = static_cast<uint32_t>(state.range(0));
    LineUse use;
    VirtualTime time;
    for (auto _ : state) {
        SimulatorPeer peer;
        start_virtual_line(peer, baud);
        PreparedRequest request(*entry);
        time.lap();
        const int32_t result = request.run(BenchPort);
        time.add(time.lap());
        use = line_use_in_log();
        if (result != 1) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    time.report(state, "virtual_ms_per_request");
    report_line_use(state, use);
}

// Virtual time does not depend on the machine: a few runs give the mean.
constexpr int Runs = 20;

int register_all() {
    for (size_t index = 0; index < request_mix_size; ++index) {
        const MixRequest* entry = &request_mix[index];
        auto* benchmark =
            benchmark::RegisterBenchmark((std::string("LineTime/") + entry->name).c_str(), line_time, entry);
        for (int rate : Rates) {
            benchmark->Arg(rate);
        }
        benchmark->ArgName("baud")->Iterations(Runs);
    }
    const MixRequest* first = find_request("read_dm_48_words");
    auto* benchmark = benchmark::RegisterBenchmark((std::string("FirstRequest/") + first->name).c_str(),
                                                   first_request, first);
    for (int rate : Rates) {
        benchmark->Arg(rate);
    }
    benchmark->ArgName("baud")->Iterations(Runs);
    return 0;
}
[[maybe_unused]] const int registered = register_all();

}  // namespace
}  // namespace kv::bench
