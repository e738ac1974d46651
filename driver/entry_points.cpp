// The exports that are not data operations: options, version, close notice.
#include <cstring>

#include "link/link_state.h"
#include "vexon/kv1000.h"

namespace {

constexpr char trace_option_name[] = "PKT_DBG_WRITE";
constexpr char version_text[] = "KEYENKV-VER2.7";
constexpr unsigned version_limit = 19;  // characters, before the NUL

// Same length and same characters, case-sensitive. The name field is 16
// bytes and need not hold a NUL, so the comparison never looks past it.
bool names_trace_option(const char (&name)[16]) {
    static_assert(sizeof trace_option_name <= sizeof(OptionEntry::name), "option name fits");
    return std::memcmp(name, trace_option_name, sizeof trace_option_name) == 0;
}

}  // namespace

extern "C" int32_t init_controller_driver(uint32_t /*reserved*/, const OptionEntry* options, uint16_t count) {
    kv::link_state.trace.preset_a = 0;
    kv::link_state.trace.preset_b = 6;
    bool found = false;
    for (uint32_t index = 0; index < count; ++index) {
        if (names_trace_option(options[index].name)) {
            // The option's value is the callback; a null value turns the trace off.
            kv::link_state.trace_callback = reinterpret_cast<PacketTraceCallback>(options[index].value);
            found = true;
        }
    }
    return found ? 1 : 0;
}

extern "C" void get_DLL_version(char* buffer) {
    unsigned length = 0;
    while (length < version_limit && version_text[length] != '\0') {
        buffer[length] = version_text[length];
        ++length;
    }
    buffer[length] = '\0';
}

extern "C" int32_t notify_communication_close(void) {
    kv::link_state.communication_closed.store(1);
    return 1;
}
