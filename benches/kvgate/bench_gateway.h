// The benchmarks' gateway: 100 one-word tags, ten on each of ten devices,
// on the host library's built-in simulator at 115200 baud.
#pragma once

#include <memory>
#include <string>

#include "tools/kvgate/config.h"
#include "tools/kvgate/gateway_figures.h"
#include "tools/kvgate/line_thread.h"
#include "tools/kvgate/tag_map.h"
#include "tools/kvgate/value_store.h"
#include "tools/kvgate/write_queue.h"

namespace kvgate_bench {

struct BenchGateway {
    kvgate::Config config;
    kvgate::TagMap map;
    std::unique_ptr<kvgate::ValueStore> store;
    kvgate::WriteQueue writes;
    kvgate::GatewayFigures figures;
    std::unique_ptr<kvgate::LineThread> line;
    std::string error;

    // False, with `error`, when the libraries or the simulator cannot be had.
    bool open(uint32_t poll_ms);
};

// The one gateway of the process, opened on first use: the driver module
// takes "communication is closing" for as long as it stays loaded, so a
// second gateway in the same process would find it closed.
BenchGateway& shared_gateway();

}  // namespace kvgate_bench
