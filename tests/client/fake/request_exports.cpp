// A stand-in driver module with only the exports that carry out requests
// (and, built with KV_WITHOUT_FORCE, without force_command): what a host
// that runs requests and nothing else may load, and what it may not.
#include "vexon/kv1000.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT int32_t init_controller_driver(uint32_t, const OptionEntry*, uint16_t) {
    return 1;
}

KV_EXPORT int32_t notify_communication_close() {
    return 1;
}

KV_EXPORT int32_t read_command(uint32_t, IoRequest*, StatusReply*) {
    return 1;
}

KV_EXPORT int32_t write_command(uint32_t, IoRequest*, StatusReply*) {
    return 1;
}

#ifndef KV_WITHOUT_FORCE
KV_EXPORT int32_t force_command(uint32_t, IoRequest*, StatusReply*) {
    return 1;
}
#endif
