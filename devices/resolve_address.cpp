#include "devices/resolve_address.h"

#include "devices/device_table.h"
#include "devices/offset_scaling.h"
#include "vexon/kv1000_io_arg.h"

namespace kv {
namespace {

constexpr ResolvedAddress Rejected{false, 0, 0};
constexpr uint32_t BitsPerWord = 16;

}  // namespace

ResolvedAddress resolve_address(const IoRequest& request) {
    const IoArg& arg = *request.io_arg;
    const DeviceRow* row = find_device(arg.device_code);
    if (row == nullptr) {
        return Rejected;
    }
    const ScaledOffset scaled = scale_offset(request.data_type, row->device_class, request.offset);
    if (!scaled.valid) {
        return Rejected;
    }
    const uint32_t address = kv1000_io_arg_address(&arg);
    // At most 17 bits: a bit offset past bit 15 carries into following words.
    const uint32_t bit = static_cast<uint32_t>(arg.bit) + scaled.value;
    switch (row->device_class) {
        case DeviceClass::Word16:
        case DeviceClass::Word32:
            return ResolvedAddress{true, address + scaled.value, 0};
        case DeviceClass::WordBit:
            return ResolvedAddress{true, address + bit / BitsPerWord,
                                   static_cast<uint16_t>(bit % BitsPerWord)};
        case DeviceClass::Contact:
            return ResolvedAddress{true, 0, static_cast<uint16_t>(bit & 0xFFFFu)};
    }
    return Rejected;
}

}  // namespace kv
