/*
 * Hands the callback's address to the driver as the value of a single named option, and reports
 * success only when the driver answers exactly 1.
 */
#include "client/packet_trace.h"

#include <cstring>

namespace kvclient {

bool install_packet_trace(const DriverApi& driver, PacketTraceCallback callback) {
    OptionEntry option{};
    constexpr char trace_option[] = "PKT_DBG_WRITE";
    static_assert(sizeof trace_option <= sizeof option.name, "option name fits");
    // The size includes the terminating zero, so the name arrives terminated.
    std::memcpy(option.name, trace_option, sizeof trace_option);
    static_assert(sizeof option.value == sizeof callback, "code and data pointers have one size");
    std::memcpy(&option.value, &callback, sizeof callback);
    return driver.init_controller_driver != nullptr && driver.init_controller_driver(0, &option, 1) == 1;
}

}  // namespace kvclient
