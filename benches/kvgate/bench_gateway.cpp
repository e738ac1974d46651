#include "benches/kvgate/bench_gateway.h"

namespace kvgate_bench {

namespace {

// Ten devices, ten neighbouring tags each: every device is one merged read.
constexpr const char* devices[] = {"DM1000", "EM1000", "FM1000", "TM100", "ZF1000",
                                   "VM100",  "W100",   "T0",     "C0",    "MR000"};

std::string address(const std::string& first, int index) {
    if (first == "W100") {
        const char* hex = "0123456789ABCDEF";
        return std::string("W10") + hex[index];
    }
    if (first == "MR000") {
        return "MR00" + std::to_string(index);
    }
    const size_t digits = first.find_first_of("0123456789");
    return first.substr(0, digits) + std::to_string(std::stoi(first.substr(digits)) + index);
}

}  // namespace

bool BenchGateway::open(uint32_t poll_ms) {
    std::string text = "[line]\nport = \"simulator\"\nbaud = 115200\ntimeout_ms = 1000\nretries = 1\n";
    for (int device = 0; device < 10; ++device) {
        const bool bits = std::string(devices[device]) == "MR000";
        for (int index = 0; index < 10; ++index) {
            text += "[[tag]]\nname = \"d" + std::to_string(device) + "_" + std::to_string(index) +
                    "\"\naddress = \"" + address(devices[device], index) +
                    "\"\npoll_ms = " + std::to_string(poll_ms) + "\nregister = " +
                    std::to_string(bits ? index : device * 20 + index * (device >= 7 ? 2 : 1)) +
                    (bits ? "\nformat = \"bit\"\n" : "\n");
        }
    }
    kvgate::ConfigResult parsed = kvgate::parse_config_text(text, "bench.toml");
    if (!parsed.config) {
        error = parsed.error.text();
        return false;
    }
    config = *parsed.config;
    kvgate::TagMapError map_error;
    map.build(config.tags, map_error);
    store = std::make_unique<kvgate::ValueStore>(map, kvgate::poll_intervals(config));
    line = std::make_unique<kvgate::LineThread>(config, map, *store, writes, figures);
    return line->open(error);
}

BenchGateway& shared_gateway() {
    // 100 tags every 100 ms ask for more reads than the line carries at
    // 115200 baud, so with the thread running the line never rests; a tag
    // is still read well within three intervals.
    static BenchGateway gateway;
    static const bool opened = gateway.open(100);
    (void)opened;
    return gateway;
}

}  // namespace kvgate_bench
