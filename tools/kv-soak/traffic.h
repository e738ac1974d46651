// The soak's traffic: writes of known values and reads back over DM, EM,
// timer set values and MR relays, through the driver's exports, checked
// against a shadow of what the controller must hold.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "client/module_loader.h"
#include "counters.h"
#include "sim/prng.h"
#include "soak/corruption.h"
#include "soak/shadow.h"

namespace kvsoak {

struct TrafficSettings {
    uint64_t seed = 1;
    uint64_t requests = 0;  // 0: no limit
    uint64_t seconds = 0;   // 0: no limit
    uint16_t timeout_ms = 100;
    uint8_t retries = 3;
};

// One packet-trace record, copied while the driver's record is valid.
struct TraceRecord {
    uint8_t operation = 0;
    uint8_t result = 0;
    std::string sent, reply;
};

class Traffic {
  public:
    // `driver`: the loaded module's exports, called as they stand.
    Traffic(const kvclient::DriverApi& driver, uint32_t port, const TrafficSettings& settings,
            Counters& counters, const std::atomic<bool>& stop);

    // Installs the packet trace; false if the driver refused the option.
    bool install_trace();
    // Runs requests until the count or the time is reached or `stop` is set.
    void run();

    // Memory regions the traffic covers.
    static constexpr uint32_t WordElements = 2000;  // DM00000 to DM01999, EM00000 to EM01999
    static constexpr uint32_t TimerElements = 200;  // set values of T0000 to T0199
    static constexpr uint32_t RelayChannels = 64;   // MR00000 to MR06315

  private:
    struct Call {
        bool ok = false;
        uint8_t status = 0;
    };
    // A driver call with guard bytes around the data and checks that the
    // driver changed nothing it must not.
    Call call(Operation op, uint16_t device, uint32_t address, uint16_t bit, uint8_t data_type,
              uint16_t count, std::vector<uint8_t>& data);

    void one_request();
    void write_words(uint16_t device, Shadow& shadow);
    void read_words(uint16_t device, Shadow& shadow);
    void write_timer_sets();
    void read_timer_sets();
    void force_relay();
    void read_relays();

    // Compares read elements with the shadow; `value(i)` is element i of
    // the request as the driver stored it, `limit` the items per command.
    template <typename Value>
    void check_read(Shadow& shadow, uint32_t first, uint32_t count, uint32_t limit, const ItemLayout& layout,
                    Value value);
    std::vector<std::string> accepted_replies() const;

    uint32_t count_up_to(uint32_t most);
    void describe(const char* what, uint32_t first, uint32_t count);

    const kvclient::DriverApi& driver_;
    uint32_t port_;
    TrafficSettings settings_;
    Counters& counters_;
    const std::atomic<bool>& stop_;
    kv::sim::SplitMix64 random_;
    Shadow dm_{WordElements}, em_{WordElements}, timer_sets_{TimerElements}, relays_{RelayChannels * 16};
    std::vector<TraceRecord> trace_;
};

}  // namespace kvsoak
