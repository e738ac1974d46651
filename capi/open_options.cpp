/*
 * Turns the caller's kv_options into an OpenPlan, the checked settings that open_session works
 * from. plan_open lays the given record over the defaults, translates it field by field and stops
 * at the first problem with a text for the caller. A serial port ends with a check that no
 * simulator setting was given, while the simulator goes on to its own settings and memory. No port
 * is opened here, but the memory file is read.
 */
#include "capi/open_options.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "client/connection_check.h"
#include "client/line_framing.h"
#include "client/text_file.h"

namespace kvcapi {

namespace {

// Shared by default_options and the serial port check, which takes any other value as a simulator
// setting. If the two differed, default options would be refused for a serial port.
constexpr uint32_t default_turnaround_us = 1000;
constexpr uint32_t default_seed = 1;

// The rates the built-in simulator can be fixed at.
constexpr uint32_t fixed_rates[] = {9600, 19200, 38400, 57600, 115200};

// Null and the empty string both count as not given.
bool set(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// How the C interface names what kvhost calls --port, --baud ...: the
// fields of kv_options (the port is kv_open_port's path).
constexpr kvclient::SettingNames field_names{"kv_open_port", "baud",    "framing", "break_ms",
                                             "timeout_ms",   "retries", "delay_ms"};

// A setting of the simulator given for a serial port, as "FIELD: TEXT".
std::string simulator_setting_for_a_port(const kv_options& options) {
    // Names the first field that differs from its default. A default written out by the caller
    // goes unnoticed: turnaround_us = 1000 passes, 1001 is refused. The memory fields are compared
    // with null only, so even an empty string counts as given.
    const char* field = options.fixed_rate != 0                          ? "fixed_rate"
                        : options.turnaround_us != default_turnaround_us ? "turnaround_us"
                        : options.faults_per_million != 0                ? "faults_per_million"
                        : options.seed != default_seed                   ? "seed"
                        : options.memory_path != nullptr                 ? "memory_path"
                        : options.memory_text != nullptr                 ? "memory_text"
                                                                         : nullptr;
    return field == nullptr ? std::string()
                            : std::string(field) +
                                  ": sets the built-in simulator (kv_open_simulator); a serial port has none";
}

std::string simulator_problem(const kv_options& options) {
    // Zero is not in the table but is accepted too, so 0 and 9600 pass while 4800 is refused.
    if (std::find(std::begin(fixed_rates), std::end(fixed_rates), options.fixed_rate) ==
            std::end(fixed_rates) &&
        options.fixed_rate != 0) {
        return "fixed_rate: " + std::to_string(options.fixed_rate) +
               " is not a rate the simulator can be fixed at (0, 9600, 19200, 38400, 57600, 115200)";
    }
    // The limit itself is allowed: 1000000 passes and 1000001 is refused.
    if (options.faults_per_million > 1000000) {
        return "faults_per_million: " + kvclient::range_refusal(options.faults_per_million, {0, 1000000});
    }
    return std::string();
}

}  // namespace

void default_options(kv_options& options) {
    // Clears the whole record first, so the pointers are null and the fields not set below, such
    // as delay_ms and break_ms, are zero.
    std::memset(&options, 0, sizeof options);
    // plan_open reads this to learn how much of the record the caller has.
    options.struct_size = sizeof options;
    options.baud = 9600;
    options.timeout_ms = 3000;
    options.retries = 3;
    options.turnaround_us = default_turnaround_us;
    options.seed = default_seed;
}

// Returns the first refusal with its field name in front, or an empty string if all three values
// are in range. With a good timeout and both other values out of range, only retries is reported.
std::string request_problem(uint32_t timeout_ms, uint32_t retries, uint32_t delay_ms) {
    const struct {
        const char* field;
        uint32_t value;
        kvclient::SettingRange range;
    } settings[] = {
        {"timeout_ms", timeout_ms, kvclient::timeout_range},
        {"retries", retries, kvclient::retries_range},
        {"delay_ms", delay_ms, kvclient::delay_range},
    };
    for (const auto& setting : settings) {
        if (std::string refusal = kvclient::range_refusal(setting.value, setting.range); !refusal.empty()) {
            return std::string(setting.field) + ": " + refusal;
        }
    }
    return std::string();
}

bool plan_open(const kv_options* given, PortKind kind, const char* path, OpenPlan& plan, std::string& error) {
    kv_options options;
    // Comes before the copy, so a null `given` means all defaults and a short record keeps them in
    // its missing tail.
    default_options(options);
    if (given != nullptr) {
        // A caller built against an older header passes a shorter record;
        // the fields it does not know keep their defaults.
        if (given->struct_size < offsetof(kv_options, hostlib_path) + sizeof given->hostlib_path) {
            error = "kv_options.struct_size is " + std::to_string(given->struct_size) +
                    ": fill the options with kv_default_options first";
            return false;
        }
        // Copies no more than both sides have. If this build's record were 96 bytes, a caller's 80
        // would leave the last 16 at their defaults, and of a caller's 120 only 96 would be read.
        std::memcpy(&options, given, std::min<size_t>(given->struct_size, sizeof options));
    }
    // Has to precede the assignment of connection.port, since a std::string can't be made from a
    // null path.
    if (kind == PortKind::Serial && !set(path)) {
        error =
            "path: the port name is empty: name a serial device (/dev/ttyUSB0, COM3), "
            "or open the built-in simulator with kv_open_simulator";
        return false;
    }

    kvclient::ConnectionOptions& connection = plan.connection;
    // Drops whatever the plan held before, so fields not assigned below have the client library's
    // defaults.
    connection = kvclient::ConnectionOptions{};
    connection.port = kind == PortKind::Serial ? path : "";
    connection.baud = options.baud;
    connection.timeout_ms = options.timeout_ms;
    connection.retries = options.retries;
    connection.delay_ms = options.delay_ms;
    connection.break_ms = options.break_ms;
    connection.quiet = true;
    connection.own_module = true;
    // A null framing keeps the default of ConnectionOptions. Any other text, even an empty one,
    // must pass framing_refusal before it is parsed.
    if (options.framing != nullptr) {
        if (std::string refusal = kvclient::framing_refusal(options.framing); !refusal.empty()) {
            error = "framing: " + refusal;
            return false;
        }
        connection.framing = kvclient::parse_framing(options.framing);
    }
    // The same checks, in the same words, as kvhost's options and kvgate's
    // [line] table, named by the fields of kv_options.
    if (std::string problem =
            kvclient::first_problem(kvclient::check_connection(connection, field_names), field_names);
        !problem.empty()) {
        error = problem;
        return false;
    }
    connection.log_path = set(options.log_path) ? options.log_path : "";
    connection.module_path = set(options.module_path) ? options.module_path : "";
    connection.hostlib_path = set(options.hostlib_path) ? options.hostlib_path : "";

    if (kind == PortKind::Serial) {
        // The returned text doubles as the verdict: empty means no simulator setting was found. A
        // serial plan is complete at this point.
        error = simulator_setting_for_a_port(options);
        return error.empty();
    }
    if (std::string problem = simulator_problem(options); !problem.empty()) {
        error = problem;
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
    // Read while planning, so an unreadable file is reported before a session is opened. The
    // content waits in the plan until load_memory.
    if (!plan.memory_path.empty() && !kvclient::read_text_file(plan.memory_path, plan.memory_file_text)) {
        error = "memory_path: cannot read the memory file " + plan.memory_path;
        return false;
    }
    // A separate flag, because an empty text is still loaded while null means none; the string
    // alone could not tell them apart.
    plan.has_memory_text = options.memory_text != nullptr;
    plan.memory_text = plan.has_memory_text ? options.memory_text : "";
    return true;
}

}  // namespace kvcapi
