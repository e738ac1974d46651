// A stand-in driver module with the five exports kv-soak calls, to show
// that the soak sees what a faulty driver does. KV_FAKE_DRIVER picks the
// fault: "crash" (a read dies of SIGSEGV), "hang" (a read never returns),
// "wrong" (a read succeeds with values nothing wrote), "overrun" (a read
// stores one byte past the caller's buffer); any other value: reads succeed
// with zeros. Writes and forces fail as a lost reply would leave them
// (status 66: they may or may not have reached the controller), so zeros
// are always a value an element may hold.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "vexon/kv1000.h"
#include "vexon/kv1000_codes.h"

namespace {

bool mode_is(const char* mode) {
    const char* set = std::getenv("KV_FAKE_DRIVER");
    return set != nullptr && std::strcmp(set, mode) == 0;
}

// Bytes of a read's buffer: what the soak's requests ask for.
size_t read_bytes(const IoRequest* r) {
    if (r->io_arg->device_code >= 128) return r->count * 2u;  // relay words of 16 bits
    return r->data_type == KV1000_DATA_TYPE_DOUBLE_WORD ? r->count * 4u : r->count * 2u;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t init_controller_driver(uint32_t, const OptionEntry*,
                                                                      uint16_t) {
    return 1;
}

__attribute__((visibility("default"))) int32_t notify_communication_close() {
    return 1;
}

__attribute__((visibility("default"))) int32_t read_command(uint32_t, IoRequest* request, StatusReply*) {
    auto* data = static_cast<uint8_t*>(request->data);
    if (mode_is("crash")) ::raise(SIGSEGV);
    if (mode_is("hang"))
        while (true) ::pause();
    std::memset(data, mode_is("wrong") ? 0x5A : 0, read_bytes(request));
    if (mode_is("overrun")) data[read_bytes(request)] = 0;
    return 1;
}

__attribute__((visibility("default"))) int32_t write_command(uint32_t, IoRequest* request,
                                                             StatusReply* status) {
    status->code = KV1000_STATUS_BAD_FRAME | KV1000_STATUS_WRITE_FORCE_FLAG;
    status->tag = request->io_arg->tag;
    return 0;
}

__attribute__((visibility("default"))) int32_t force_command(uint32_t, IoRequest* request,
                                                             StatusReply* status) {
    status->code = KV1000_STATUS_BAD_FRAME | KV1000_STATUS_WRITE_FORCE_FLAG;
    status->tag = request->io_arg->tag;
    return 0;
}
}
