#include "devices/data_type.h"
#include "driver/host_interface.h"
#include "driver/status_codes.h"
#include "operations/force_paths.h"

namespace kv {
namespace {

constexpr uint32_t BitsPerWord = 16;

// The five request fields the read-modify-write borrows.
struct BorrowedFields {
    uint16_t device_code;
    uint8_t data_type;
    void* data;
    uint16_t offset;
    uint16_t count;
};

BorrowedFields save(const IoRequest& request) {
    return {request.io_arg->device_code, request.data_type, request.data, request.offset, request.count};
}

void restore(IoRequest& request, const BorrowedFields& saved) {
    request.io_arg->device_code = saved.device_code;
    request.data_type = saved.data_type;
    request.data = saved.data;
    request.offset = saved.offset;
    request.count = saved.count;
}

int32_t fail(IoRequest& request, StatusReply& status, const BorrowedFields& saved) {
    restore(request, saved);
    // Whatever the nested call reported, the force reports a failed half.
    set_status(request, status, status_for(Operation::Force, PortFailed));
    return 0;
}

}  // namespace

int32_t force_word_bit(uint32_t port, IoRequest& request, StatusReply& status, const DeviceRow& row) {
    const BorrowedFields saved = save(request);
    // The controller's word, low byte first, as the read stores it and the
    // write takes it.
    uint8_t word[2] = {0, 0};

    // The offset counts bits here whatever the data type; up to 17 bits.
    const uint32_t bit = static_cast<uint32_t>(request.io_arg->bit) + request.offset;
    request.data = word;
    request.data_type = value_of(DataType::Word);
    request.count = 1;
    request.offset = static_cast<uint16_t>(bit / BitsPerWord);
    request.io_arg->device_code = row.force_word;

    if (read_command(port, &request, &status) == 0) {
        return fail(request, status, saved);
    }
    uint16_t value = static_cast<uint16_t>(word[0] | (word[1] << 8));
    const uint16_t mask = static_cast<uint16_t>(1u << (bit % BitsPerWord));
    const bool set = *static_cast<const uint8_t*>(saved.data) != 0;
    value = static_cast<uint16_t>(set ? (value | mask) : (value & ~mask));
    word[0] = static_cast<uint8_t>(value);
    word[1] = static_cast<uint8_t>(value >> 8);

    if (write_command(port, &request, &status) == 0) {
        return fail(request, status, saved);
    }
    restore(request, saved);
    return 1;
}

}  // namespace kv
