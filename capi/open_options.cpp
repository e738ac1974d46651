#include "capi/open_options.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "client/line_framing.h"
#include "client/line_timing.h"
#include "client/text_file.h"

namespace kvcapi {

namespace {

constexpr uint32_t default_turnaround_us = 1000;
constexpr uint32_t default_seed = 1;

// The rates the built-in simulator can be fixed at.
constexpr uint32_t fixed_rates[] = {9600, 19200, 38400, 57600, 115200};

bool within(uint32_t value, uint32_t low, uint32_t high) {
    return value >= low && value <= high;
}

std::string range_error(const char* field, uint32_t value, uint32_t low, uint32_t high) {
    return std::string(field) + " " + std::to_string(value) + " is out of range (" + std::to_string(low) +
           " to " + std::to_string(high) + ")";
}

bool set(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// Options of the simulator given for a serial port, or the other way round.
std::string misplaced(const kv_options& options, PortKind kind) {
    if (kind == PortKind::Simulator) {
        if (options.break_ms != 0) {
            return "break_ms sets the break of a serial port; the built-in simulator keeps its own";
        }
        if (options.framing != nullptr) {
            return "framing sets the line of a serial port; the built-in simulator has no line to set";
        }
        return std::string();
    }
    const char* simulator_field = options.fixed_rate != 0                          ? "fixed_rate"
                                  : options.turnaround_us != default_turnaround_us ? "turnaround_us"
                                  : options.faults_per_million != 0                ? "faults_per_million"
                                  : options.seed != default_seed                   ? "seed"
                                  : options.memory_path != nullptr                 ? "memory_path"
                                  : options.memory_text != nullptr                 ? "memory_text"
                                                                                   : nullptr;
    if (simulator_field != nullptr) {
        return std::string(simulator_field) + " is a setting of the built-in simulator, not of a serial port";
    }
    return std::string();
}

}  // namespace

void default_options(kv_options& options) {
    std::memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    options.baud = 9600;
    options.timeout_ms = 3000;
    options.retries = 3;
    options.turnaround_us = default_turnaround_us;
    options.seed = default_seed;
}

bool plan_open(const kv_options* given, PortKind kind, const char* path, OpenPlan& plan, std::string& error) {
    kv_options options;
    default_options(options);
    if (given != nullptr) {
        // A caller built against an older header passes a shorter record;
        // the fields it does not know keep their defaults.
        if (given->struct_size < offsetof(kv_options, hostlib_path) + sizeof given->hostlib_path) {
            error = "kv_options.struct_size is " + std::to_string(given->struct_size) +
                    ": fill the options with kv_default_options first";
            return false;
        }
        std::memcpy(&options, given, std::min<size_t>(given->struct_size, sizeof options));
    }
    if (kind == PortKind::Serial && !set(path)) {
        error =
            "the port name is empty: name a serial device (/dev/ttyUSB0, COM3), "
            "or open the built-in simulator with kv_open_simulator";
        return false;
    }
    if (!kvclient::is_serial_rate(options.baud)) {
        error = "baud " + std::to_string(options.baud) + " is not a rate a serial port takes (" +
                kvclient::serial_rate_list() + ")";
        return false;
    }
    if (!within(options.timeout_ms, 1, 65535)) {
        error = range_error("timeout_ms", options.timeout_ms, 1, 65535);
        return false;
    }
    if (!within(options.retries, 0, 255)) {
        error = range_error("retries", options.retries, 0, 255);
        return false;
    }
    if (!within(options.delay_ms, 0, 255)) {
        error = range_error("delay_ms", options.delay_ms, 0, 255);
        return false;
    }
    if (!within(options.break_ms, 0, 255)) {
        error = range_error("break_ms", options.break_ms, 0, 255);
        return false;
    }
    if (std::string problem = misplaced(options, kind); !problem.empty()) {
        error = problem;
        return false;
    }

    kvclient::ConnectionOptions& connection = plan.connection;
    connection = kvclient::ConnectionOptions{};
    connection.port = kind == PortKind::Serial ? path : "";
    connection.baud = options.baud;
    connection.timeout_ms = options.timeout_ms;
    connection.retries = options.retries;
    connection.delay_ms = options.delay_ms;
    connection.break_ms = options.break_ms;
    connection.quiet = true;
    connection.own_module = true;
    if (options.framing != nullptr) {
        connection.framing = kvclient::parse_framing(options.framing);
        if (!connection.framing) {
            error = "framing \"" + std::string(options.framing) + "\" is not a framing such as 8E1 or 8N1";
            return false;
        }
    }
    connection.log_path = set(options.log_path) ? options.log_path : "";
    connection.module_path = set(options.module_path) ? options.module_path : "";
    connection.hostlib_path = set(options.hostlib_path) ? options.hostlib_path : "";

    if (kind == PortKind::Simulator) {
        bool fixed_known = options.fixed_rate == 0;
        for (uint32_t rate : fixed_rates) {
            fixed_known = fixed_known || options.fixed_rate == rate;
        }
        if (!fixed_known) {
            error = "fixed_rate " + std::to_string(options.fixed_rate) +
                    " is not a rate the simulator can be fixed at (0, 9600, 19200, 38400, 57600, 115200)";
            return false;
        }
        if (options.faults_per_million > 1000000) {
            error = range_error("faults_per_million", options.faults_per_million, 0, 1000000);
            return false;
        }
        PelkorSimulatorSettings settings{};
        settings.configured_baud = options.baud;
        settings.fixed_rate = options.fixed_rate;
        settings.turnaround_us = options.turnaround_us;
        settings.faults_per_million = options.faults_per_million;
        settings.seed = options.seed;
        connection.simulator = settings;
        plan.memory_path = set(options.memory_path) ? options.memory_path : "";
        if (!plan.memory_path.empty() && !kvclient::read_text_file(plan.memory_path, plan.memory_file_text)) {
            error = "cannot read the memory file " + plan.memory_path;
            return false;
        }
        plan.has_memory_text = options.memory_text != nullptr;
        plan.memory_text = plan.has_memory_text ? options.memory_text : "";
    }
    return true;
}

}  // namespace kvcapi
