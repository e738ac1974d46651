// What the page, its JSON and the metrics read: one configuration's tags
// and values, the gateway's figures, and what the fronts say of
// themselves. A reload puts a new view in place; a request keeps the view
// it started with alive to its end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
#include "gateway_figures.h"
#include "tag_map.h"
#include "value_store.h"

namespace kvgate {

struct GatewayView {
    std::shared_ptr<const Config> config;
    std::shared_ptr<const TagMap> map;
    std::shared_ptr<const ValueStore> store;
    const GatewayFigures* figures = nullptr;
    uint64_t started_ms = 0;  // steady clock
    int64_t started_unix_ms = 0;
    // The Modbus clients' addresses; empty without Modbus.
    std::function<std::vector<std::string>()> modbus_clients;
};

// A count per second between two readings at least a second apart.
class RateMeter {
  public:
    double per_second(uint64_t count, uint64_t now_ms);

  private:
    std::mutex mutex_;
    bool started_ = false;
    uint64_t count_ = 0;
    uint64_t at_ms_ = 0;
    double rate_ = 0;
};

// The figures that are rates, kept by the page's server between requests.
struct LineRates {
    RateMeter reads;
    RateMeter busy_us;
};

// kvgate's version, as --version says it.
extern const char* const gateway_version;

// /api/tags: {"tags": [{"name", "address", "format", "count", "writable",
// "register", "values", "text", "quality", "age_ms", "last_error"}, ...]}
std::string tags_json(const GatewayView& view, uint64_t now_ms);
// /api/status: the line, its figures and rates, the fronts.
std::string status_json(const GatewayView& view, LineRates& rates, uint64_t now_ms);
// /metrics: the Prometheus text format.
std::string metrics_text(const GatewayView& view, uint64_t now_ms);

// The one line a service manager shows for the gateway (STATUS=): the
// line, its tags and whether they are fresh.
std::string service_status(const Config& config, const ValueStore& store, const GatewayFigures& figures);

// Milliseconds of the wall clock since 1970.
int64_t unix_ms();

// The names the JSON and the metrics give the outcome kinds.
std::string outcome_kind_label(size_t kind);

}  // namespace kvgate
